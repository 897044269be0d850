vs_1_1
dcl_position v0
dcl_texcoord0 v1
def c4, 1.0, 1.0, 1.0, 1.0
m4x4 oPos, v0, c0
mov oT0.xy, v1
mov oT1.xy, v1
mov oT2.xy, v1
mov oD0, c4
