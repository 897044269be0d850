vs_1_1
; The detailed footprint: position through the world-view-projection; the
; light direction brought into the model's space, L = -(grWorld rows
; weighted by grLightDirDir0), seen in the print's frame (side, back,
; normal) and passed as the colour 0.5 t + 0.5; the texture coordinates
; pass through; the haze fog from the view depth and the height.
; Constants: c0-c3 grWorldViewProj, c4-c6 grView, c7-c9 grWorld, c10
; grLightDirDir0, c11 grHazeHeight, c12 grHazeParams.
dcl_position v0
dcl_tangent v1
dcl_binormal v2
dcl_normal v3
dcl_texcoord v7
def c13, 0.5, 1, 0, 0
m4x4 oPos, v0, c0
mul r0.xyz, c7, c10.x
mad r0.xyz, c8, c10.y, r0
mad r0.xyz, c9, c10.z, r0
dp3 r1.x, v1, -r0
dp3 r1.y, v2, -r0
dp3 r1.z, v3, -r0
mad oD0.xyz, r1, c13.x, c13.x
mov oD0.w, c13.y
mov oT0.xy, v7
dp4 r2.z, v0, c6
mad r3.x, -r2.z, c11.y, c13.y
mad r3.y, -v0.z, c11.z, c11.w
mad r3.z, -r2.z, c12.z, c12.w
min r3.y, r3.y, r3.z
max oFog.x, r3.x, r3.y
