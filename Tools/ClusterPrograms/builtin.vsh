vs_1_1
; The built-in batch material's vertex stage (no sway). Constants: c0-c3
; grWorldViewProj, c4-c6 grWorldView, c7-c8 grTexTrans0 (two columns), c9
; grHazeHeight H, c10 grHazeParams R; c12 defined here.
; Inputs: v0 position, v7 atlas coordinates.
dcl_position v0
dcl_texcoord v7
def c12, 1, 0, 0, 0
mov r0, v0
mov r0.w, c12.x
