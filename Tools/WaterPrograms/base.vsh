vs_1_1
; The water disc's vertex program, common part (both passes).
; Constant registers (the 25 names in order): c0-c3 grWorldViewProjT0-T3,
; c4-c6 grWorldViewT0-T2, c7 grZhot (x 0, z 1), c8-c9 grTexTrans0T0-T1,
; c10-c12 grTexTrans1T0-T2, c13-c14 grTexTrans3T0-T1, c15-c17
; grWorldT0-T2, c18 grCamera, c19 waterFresnel, c20 waterPattern, c21
; waterAbsorption, c22 grFogColor, c23 grOne, c24 waterSpecularColor.
; Inputs: v0 position, v7 the plane coordinates (the disc's x and y).
; Outputs: oT0 the bump map's coordinates (x, y, 1, 1) through stage 0's
; transform; oT1 the view-space position (V, 1) through stage 1's
; projective transform (the reflection, or the glint); oT2.x the falloff
; coordinate |cos| of the angle between the view ray and the vertical.
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
mov r0.xy, v7.xy
mov r0.zw, c7.z
dp4 oT0.x, r0, c8
dp4 oT0.y, r0, c9
dp4 r1.x, v0, c4
dp4 r1.y, v0, c5
dp4 r1.z, v0, c6
mov r1.w, c7.z
dp4 oT1.x, r1, c10
dp4 oT1.y, r1, c11
dp4 oT1.z, r1, c12
dp4 r2.x, v0, c15
dp4 r2.y, v0, c16
dp4 r2.z, v0, c17
add r2.xyz, c18.xyz, -r2.xyz
dp3 r3.x, r2, r2
rsq r3.x, r3.x
mul r3.x, r2.z, r3.x
max oT2.x, r3.x, -r3.x
mov oT2.y, c7.x
