// The client's process entry: the whole run is KvMain's (the test driver
// that plays the client through injected input runs the same function).
#include "Products/Kv/KvMain.h"

int main()
{
    return KvMain();
}
