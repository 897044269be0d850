// Whether the chat drops a sender: in its own unit so the character
// client's tests keep their scripted fake of it.
#include "Products/Kv/State/FriendApi.h"

bool FriendIsIgnored(const char16_t* characterName)
{
    return characterName != nullptr &&
           FriendTableFindCharacterOfType(FriendGetTable(), characterName, 2) != nullptr;
}
