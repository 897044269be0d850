// The tag objects that the fake context functions hand out as contexts.
#pragma once

struct CliFakeContext {
    const char* module;  // "AcctCli", "ChCli", "GuCli", "ItCli", "MsCli", "PyCli", "TrdCli"
};

// The tag that module's fake Create returns, or null for another name.
const CliFakeContext* CliFakeContextOf(const char* module);
