; The common end of the built-in vertex stages, on the (displaced) position
; r0: the clip position; the light texture's coordinates: the batch's
; texture transform 0 (the engine's two-dimensional form, grTexTrans0,
; taking (x, y, 1)) of the position in world units (the batches' world
; transform is the identity); the atlas coordinates as given; and, with
; V = grWorldView x r0, fog = max(1 - V.z H.y, min(R.w - V.z R.z, H.w -
; P.z H.z)).
m4x4 oPos, r0, c0
mov r2.xy, r0.xy
mov r2.zw, c12.xxxy
dp4 oT0.x, r2, c7
dp4 oT0.y, r2, c8
mov oT0.zw, c12.yyyx
dp4 r1.x, r0, c4
dp4 r1.y, r0, c5
dp4 r1.z, r0, c6
mov r1.w, c12.x
mov oT1.xy, v7.xy
mul r2.x, r1.z, c9.y
add r2.x, c12.x, -r2.x
mad r2.y, -r1.z, c10.z, c10.w
mad r2.z, -r0.z, c9.z, c9.w
min r2.y, r2.y, r2.z
max oFog.x, r2.x, r2.y
