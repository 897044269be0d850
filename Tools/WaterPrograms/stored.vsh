vs_1_1
; The water disc's vertex stage of the stored material (Direct3D 9 dialect,
; the engine's constants by name): c0-c3 grWorldViewProj, c4-c6
; grWorldView, c7-c9 grWorld, c10 grCameraPosition, c11-c12 grTexTrans0
; (the bump's transform, two-dimensional form), c13-c15 grTexTrans1 (the
; reflection's projective rows), c16-c17 grTexTrans3 (the surface's), c18
; grHazeHeight H, c19 grHazeParams R; c20 defined here.
; Inputs: v0 position, v7 the plane coordinates (the disc's x and y).
; Outputs: oT0 the bump coordinates and oT3 the surface coordinates, each
; stage's rows x (x, y, 1) of the plane coordinates; oT1.xyw the
; reflection's projective coordinates, stage 1's three rows x (V, 1) with V
; the view-space position; oT2.x the falloff coordinate, |cos| of the
; angle between the vertical and the ray from the surface point to the
; camera; and, with P the world position, fog = max(1 - V.z H.y,
; min(R.w - V.z R.z, H.w - P.z H.z)) as the engine's other stages.
dcl_position v0
dcl_texcoord v7
def c20, 1, 0, 0, 0
m4x4 oPos, v0, c0
mov r0.xy, v7.xy
mov r0.zw, c20.xxxy
dp4 oT0.x, r0, c11
dp4 oT0.y, r0, c12
mov oT0.zw, c20.yyyx
dp4 oT3.x, r0, c16
dp4 oT3.y, r0, c17
mov oT3.zw, c20.yyyx
dp4 r1.x, v0, c4
dp4 r1.y, v0, c5
dp4 r1.z, v0, c6
mov r1.w, c20.x
dp4 oT1.x, r1, c13
dp4 oT1.y, r1, c14
dp4 oT1.w, r1, c15
mov oT1.z, c20.y
dp4 r2.x, v0, c7
dp4 r2.y, v0, c8
dp4 r2.z, v0, c9
add r3.xyz, c10.xyz, -r2.xyz
dp3 r3.w, r3, r3
rsq r3.w, r3.w
mul r3.x, r3.z, r3.w
max oT2.x, r3.x, -r3.x
mov oT2.yzw, c20.xyyx
mul r4.x, r1.z, c18.y
add r4.x, c20.x, -r4.x
mad r4.y, -r1.z, c19.z, c19.w
mad r4.z, -r2.z, c18.z, c18.w
min r4.y, r4.y, r4.z
max oFog.x, r4.x, r4.y
