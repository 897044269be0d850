// The agent tests' fake map (static disc obstacles), built into the
// benchmark so that both measure the same map.
#include "Engine/Agent/Tests/AgFakeMap.cpp"
