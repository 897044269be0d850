vs_1_1
; The built-in detail material's vertex stage: x and y displaced by w x the
; sway offset A cos theta (z unchanged), theta = 2 pi frac((f q + phase) /
; 2 pi + 0.25) - pi per component of the phase pair q. Constants: c0-c3
; grWorldViewProj, c4-c6 grWorldView, c7-c8 grTexTrans0 (two columns), c9
; grHazeHeight H, c10 grHazeParams R, c11 znAfs (A, f, 0, phase); c12-c15
; defined here.
; Inputs: v0 position, v7 atlas coordinates, v8 (_, sway weight w), v9 the
; sway phase pair q.
dcl_position v0
dcl_texcoord v7
dcl_texcoord1 v8
dcl_texcoord2 v9
def c12, 1, 0, 0, 0
def c13, 6.2831855, -3.1415927, 1, -0.5
def c14, -2.523985e-07, 2.47609e-05, -0.0013888397, 0.041666642
def c15, 0.15915494, 0.25, 0.001, 0
mad r1.xy, v9.xy, c11.y, c11.w
mad r1.xy, r1.xy, c15.x, c15.y
frc r2.xy, r1.xy
mad r2.xy, r2.xy, c13.x, c13.y
mul r3.xy, r2.xy, r2.xy
mad r4.xy, r3.xy, c14.x, c14.y
mad r4.xy, r3.xy, r4.xy, c14.z
mad r4.xy, r3.xy, r4.xy, c14.w
mad r4.xy, r3.xy, r4.xy, c13.w
mad r4.xy, r3.xy, r4.xy, c13.z
mul r4.xy, r4.xy, c11.x
mov r0, v0
mov r0.w, c12.x
mad r0.xy, r4.xy, v8.y, r0.xy
