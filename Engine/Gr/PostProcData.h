// PostProcData: the pass materials of post-processing, complete AMAT
// material images with their program code, and where each pass keeps its
// model (its slot) and what it is drawn on (0 the unit quad, 1 the
// distortion grid).
#pragma once

#include <cstdint>

enum : uint32_t {
    POSTPROC_PASS_COPY,
    POSTPROC_PASS_DOWNSAMPLE,
    POSTPROC_PASS_BLUR_H,
    POSTPROC_PASS_BLUR_V,
    POSTPROC_PASS_MOTION,
    POSTPROC_PASS_BLOOM,
    POSTPROC_PASS_BLOOM_VARIANT,
    POSTPROC_PASS_BLOOM_SATURATION,
    POSTPROC_PASS_BLOOM_TINT,
    POSTPROC_PASS_DISTORTION,
    POSTPROC_PASS_COUNT,
};

struct PostProcPass {
    const uint8_t* bytes;   // the AMAT image, null while not authored
    uint32_t size;
    uint32_t slot;
    uint32_t geometry;
};

// The passes in the order of the enumeration.
extern PostProcPass g_postProcPasses[POSTPROC_PASS_COUNT];

// Whether every pass has its material image (the chain is enabled only then).
bool PostProcPassDataPresent();
