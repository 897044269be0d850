// The trade client's test fakes: the requests it sent, as "code(args)".
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> g_trdSent;
