vs_1_1
; The reflection pass of the reflective material (cube map without the
; shiny texture). Constant registers: c0-c3 world-view-projection rows,
; c4-c6 world rows, c7 trnShinyHeight, c8 trnShinyStep, c9 grZhot (x 0,
; z 1), c10 trnShinyStrength, c11 grCamera, c12 trnShinyScale, c13
; trnConst0, c14 trnNScale. Inputs: v0 position, v3 normal.
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
; W, the world position.
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
mov r0.w, c9.z
; s = clamp((W.z h + step.x) step.y, 0, 1); f = 1 - s^2 (s step.z + step.w);
; the pass colour f x strength in all four channels.
mad r1.x, r0.z, c7.x, c8.x
mul r1.x, r1.x, c8.y
max r1.x, r1.x, c9.x
min r1.x, r1.x, c9.z
mad r1.y, r1.x, c8.z, c8.w
mul r1.z, r1.x, r1.x
mul r1.y, r1.y, r1.z
add r1.y, c9.z, -r1.y
mul oD0, r1.y, c10
; E = unit(camera - W).
add r2.xyz, c11, -r0
dp3 r2.w, r2, r2
rsq r2.w, r2.w
mul r2.xyz, r2, r2.w
; N = unit(n turned by the world matrix); R = 2 (N . E) N - E.
dp3 r3.x, v3, c4
dp3 r3.y, v3, c5
dp3 r3.z, v3, c6
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.xyz, r3, r3.w
dp3 r4.x, r3, r2
add r4.x, r4.x, r4.x
mad oT0.xyz, r3, r4.x, -r2
