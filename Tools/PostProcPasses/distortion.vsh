vs_1_1
dcl_position v0
def c10, 2.0, -2.0, -1.0, 1.0
def c11, 0.5, 0.0, 0.125, 1.0
def c12, 1.41420996, 0.159154937, 6.28318548, 3.14159274
def c13, 1.41420996, 1.41420996, -1.41420996, 1.41420996
def c14, 10.0, 0.00100000005, 0.333333343, 0.0
def c15, 0.0, 2.14700526e-06, 0.0, -0.000192630832
def c16, 0.0, 0.00830884464, 0.0, -0.166623995
def c17, 0.0, 0.999979079, 0.0, 0.0
mov r9, c11
add r0.xy, v0, -r9.x
mov r0.zw, r9.y
dp3 r1.x, r0, r0
rsq r1.y, r1.x
mul r2.xy, r0, r1.y
mul r3.x, r1.x, r1.y
add r4.x, r0.x, r0.y
sub r4.y, r0.y, r0.x
mul r3.yz, r4.xxyy, c12.x
mul r3.xyz, r3, c1.y
add r3.xyz, r3, c1.z
mov r10, c12
mad r3.xyz, r3, r10.y, r9.x
frc r5.xy, r3
frc r6.y, r3.z
mov r5.z, r6.y
mad r3.xyz, r5, r10.z, -r10.w
mov r10, c15
mov r11, c16
mov r7, c17
mov r5.xyz, r10.x
mad r5.xyz, r5, r3, r10.y
mad r5.xyz, r5, r3, r10.z
mad r5.xyz, r5, r3, r10.w
mad r5.xyz, r5, r3, r11.x
mad r5.xyz, r5, r3, r11.y
mad r5.xyz, r5, r3, r11.z
mad r5.xyz, r5, r3, r11.w
mad r5.xyz, r5, r3, r7.x
mad r5.xyz, r5, r3, r7.y
mad r5.xyz, r5, r3, r7.z
mov r10, c14
add r6.xy, r9.w, -v0
min r6.xy, r6, v0
mul r6.xy, r6, r10.x
min r6.xy, r6, r9.w
mul r6.x, r6.x, r6.y
sge r7.x, r6.x, r10.y
mul r6.x, r6.x, r7.x
mul r8.xy, r2, r5.x
mov r11, c13
mad r8.xy, r11.xyyy, r5.y, r8
mad r8.xy, r11.zwww, r5.z, r8
mul r8.xy, r8, c1.x
mul r8.xy, r8, r6.x
mul r8.xy, r8, r10.z
add r8.xy, r8, v0
mov r10, c10
mad oPos.xy, r8, r10, r10.zwww
mov oPos.zw, r9.xxyw
mad oT0.xy, c0, r9.x, v0
mad oT1.xy, c0, r9.z, v0
