// A temporary user folder for the template store's tests: made at
// construction, given to the store as its user folder, removed with
// everything in it at destruction.
#pragma once

#include "Products/Kv/State/AcctCliInt.h"
#include "Products/Kv/State/Tests/TestUserFolder.h"

class CAcctCliTestFolder : public CTestUserFolder {
public:
    CAcctCliTestFolder() : CTestUserFolder(AcctCliSetUserDirSource, "kv-templates") {}
};
