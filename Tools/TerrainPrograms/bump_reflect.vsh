vs_1_1
; The reflection pass of the bump-reflective material (the shiny texture
; bends the normal). Constant registers as in reflect.vsh. Inputs: v0
; position, v3 normal.
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp4 r0.x, v0, c4
dp4 r0.y, v0, c5
dp4 r0.z, v0, c6
mov r0.w, c9.z
; The pass colour, as in reflect.vsh.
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
; The shiny texture repeats every shiny-scale world units.
mul oT0.xy, r0, c12
; T = (-n.z, n.y, 0) / sqrt(n.y^2 + n.z^2), its factors 1 and 0 from
; trnConst0.
mul r5.x, v3.y, v3.y
mad r5.x, v3.z, v3.z, r5.x
rsq r5.x, r5.x
mul r6.xy, v3.zy, r5.x
mul r6.xyz, r6, c13.xxy
mov r6.x, -r6.x
; B = n.yzx T.yzx - n.zxy T.
mul r7.xyz, v3.yzx, r6.yzx
mad r7.xyz, -v3.zxy, r6, r7
; The three rows with the eye vector as their fourth components.
mul oT1.xy, r7, c14.x
mov oT1.z, r7.z
mov oT1.w, r2.x
mov oT2.x, c13.y
mul oT2.y, r6.x, c14.x
mov oT2.z, r6.y
mov oT2.w, r2.y
mul oT3.xy, v3, c14.x
mov oT3.z, v3.z
mov oT3.w, r2.z
