vs_1_1
dcl_position v0
def c10, 2.0, -2.0, -1.0, 1.0
def c11, 0.5, 0.0, 0.125, 1.0
def c12, 1.0, 3.0, 0.0, 0.0
mov r9, c11
mad oPos.xy, v0, c10, c10.zwww
mov oPos.zw, r9.xxyw
mov r8, c12
mad oT0.xy, c0, r8.x, v0
mad oT1.xy, c0, r8.yxxx, v0
mad oT2.xy, c0, r8.xyyy, v0
mad oT3.xy, c0, r8.y, v0
