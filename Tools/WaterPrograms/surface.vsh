; The first pass's end: oT3 the surface texture's coordinates (x, y, 1, 1)
; through stage 3's transform.
dp4 oT3.x, r0, c13
dp4 oT3.y, r0, c14
