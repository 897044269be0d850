; The skill icon's quad: position through the world-view-projection, uv
; set 0 (the icon) and uv set 1 (the border cell) to stages 0 and 1; stage
; 2 (the dimmed icon's border, never sampled) repeats set 1.
vs_1_1
dcl_position v0
dcl_texcoord0 v1
dcl_texcoord1 v2
m4x4 oPos, v0, c0
mov oT0.xy, v1
mov oT1.xy, v2
mov oT2.xy, v2
