vs_1_1
dcl_position v0
def c10, 2.0, -2.0, -1.0, 1.0
def c11, 0.5, 0.0, 0.125, 1.0
def c12, -2.24765992, -0.444671988, 1.33923995, 3.0
mov r9, c11
mad oPos.xy, v0, c10, c10.zwww
mov oPos.zw, r9.xxyw
mad r0.xy, c0, r9.x, v0
mul r1.x, c1.x, c1.w
mov r2, c12
mad oT0.x, r1.x, r2.x, r0.x
mov oT0.y, r0.y
mad oT1.x, r1.x, r2.y, r0.x
mov oT1.y, r0.y
mad oT2.x, r1.x, r2.z, r0.x
mov oT2.y, r0.y
mad oT3.x, r1.x, r2.w, r0.x
mov oT3.y, r0.y
