vs_1_1
; The ground-cover batches' vertex program (the swaying quads).
; Constant registers: c0 grConstColor, c1 lightAmbient, c2
; lightDiffusePlusAmbient, c3 znAfs (A, f, 0, phase), c4 znConst3 (1 / 2 pi,
; 0.25, 0.001, 0), c5 znConst1 (2 pi, -pi, 1, -0.5), c6 znConst2 (the
; cosine's coefficients c1-c4), c7 grZhot, c8-c11 grViewProjT0-T3, c12-c14
; grWorldViewT0-T2, c15-c16 grTexTrans0T0-T1.
; Inputs: v0 position, v7 atlas coordinates, v8 (_, sway weight w), v9 the
; sway phase pair q.
; theta = 2 pi frac((f q + phase) / 2 pi + 0.25) - pi, per component of q.
mad r0.xy, v9.xy, c3.y, c3.w
mad r0.xy, r0.xy, c4.x, c4.y
frc r1.xy, r0.xy
mad r1.xy, r1.xy, c5.x, c5.y
; cos theta = 1 + x^2 (-0.5 + x^2 (c4 + x^2 (c3 + x^2 (c2 + x^2 c1)))).
mul r2.xy, r1.xy, r1.xy
mad r3.xy, r2.xy, c6.x, c6.y
mad r3.xy, r2.xy, r3.xy, c6.z
mad r3.xy, r2.xy, r3.xy, c6.w
mad r3.xy, r2.xy, r3.xy, c5.w
mad r3.xy, r2.xy, r3.xy, c5.z
; The offset A cos theta = A sin(f q + phase), weighted by w.
mul r3.xy, r3.xy, c3.x
mul r3.xy, r3.xy, v8.y
; The displaced position (P.x + w o.x, P.y + w o.y, P.z + w zhot.x, zhot.z).
add r4.xy, v0.xy, r3.xy
mad r4.z, v8.y, c7.x, v0.z
mov r4.w, c7.z
dp4 oPos.x, r4, c8
dp4 oPos.y, r4, c9
dp4 oPos.z, r4, c10
dp4 oPos.w, r4, c11
; The light texture's coordinates from the undisplaced position in view
; space; the atlas coordinates as given.
mov r5.xyz, v0.xyz
mov r5.w, c7.z
dp4 r6.x, r5, c12
dp4 r6.y, r5, c13
dp4 r6.z, r5, c14
mov r6.w, c7.z
dp4 oT0.x, r6, c15
dp4 oT0.y, r6, c16
mov oT1.xy, v7.xy
