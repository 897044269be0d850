// PeInt: the path library binding's record, shared by its life (PeApi) and
// its queries (PeQuery).
#pragma once

#include "Host/HostLibrary.h"
#include "Host/HostPathEngine.h"

struct PeBinding {
    HHostLibrary library = nullptr;
    IPeErrorHandler* handler = nullptr;
    IPathEngine* engine = nullptr;
    IPeShape* shape = nullptr;
    IPeMesh* mesh = nullptr;
};
