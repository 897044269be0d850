; The sky domes: the position through the world-view-projection; texture
; coordinates: set 0 as the vertex gives it (each record's texture 0), set 1
; moved in u by skyCloudScroll1 (texture 1), set 2 moved by skyCloudScroll2
; (the inner dome's texture 2); the ring grey as colour 0; the haze as
; colour 1: the haze colour in rgb and, in alpha, the sky's share
; min((height - offset)^2 / haze height^2, 1) with the height -z above the
; dome's rim, from skyHazeScale = (1 / haze height^2, -offset, 0, 0).
; Constants: c0-c3 grWorldViewProj, c4 skyCloudScroll1, c5 skyCloudScroll2,
; c6 skyHazeScale, c7 grHazeColor.
vs_1_1
dcl_position v0
dcl_color v5
dcl_texcoord v7
def c8, 1, 0, 0, 0
m4x4 oPos, v0, c0
mov oD0, v5
mov oT0.xy, v7
add oT1.xy, v7, c4
add oT2.xy, v7, c5
add r0.x, c6.y, -v0.z
mul r0.x, r0.x, r0.x
mul r0.x, r0.x, c6.x
min oD1.w, r0.x, c8.x
mov oD1.xyz, c7
