// ConstChar: appearance choices and character words. The join and split
// maps of the four index spaces (field 1, field 7, field 2 with b 0 and 1)
// are written by the generator from the counts and aliases.
#include "Products/Kv/Text/ConstChar.h"

#include "Base/rtl/Ed.h"
#include "Products/Kv/Text/ConstTables.h"

namespace {

// Translates between a flat appearance index and a (set, local) pair through tables kept per index
// space and profession, and reads the character word tables by checked index. The split functions
// go from index to pair and the join functions from pair to index; both hand an index space to the
// shared helpers, which use it as the first table subscript. Field 2 has two spaces, so adding b
// to kField2 gives space 2 or 3. Professions count from 1 in the appearance tables, hence the
// profession - 1 subscripts. Nothing here holds state, so calls may come in any order.
enum Space : uint32_t { kField1 = 0, kField7 = 1, kField2 = 2 };

// Both split helpers turn an index at or above this into 0: 31 is kept, 32 becomes 0.
constexpr uint32_t kIndexLimit = 32;
constexpr uint32_t kSetCount = 3;

// Turns an index space into the field subscript of kConstCharCounts. Spaces 2 and 3 both lead to
// field 2, so Join needs b as well to tell them apart.
constexpr uint32_t kSpaceField[4] = {1, 7, 2, 2};

// Refusing 0 keeps the unsigned profession - 1 subscripts from wrapping around.
bool IsProfession(uint32_t profession) {
    return profession >= 1 && profession <= 10;
}

void Split(uint32_t space, uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set) {
    ED_ASSERT(IsProfession(profession) && local != nullptr && set != nullptr);
    // This comes before the count test, so index 40 is looked up as 0 and not handed back as local
    // 40.
    if (index >= kIndexLimit)
        index = 0;
    // An index past the count is not looked up in the split table. Because *set is not written on
    // this path, a caller that reads it must give it a value before the call.
    if (index >= kConstCharIndexCount[space][profession - 1]) {
        *local = index;
        return;
    }
    const ConstCharChoice& choice = kConstCharSplit[space][profession - 1][index];
    *local = choice.local;
    *set = choice.set;
}

// Fields 1 and 7: professions 7 and 8 have set 1 only, 9 and 10 set 2 only.
void SplitSingleSet(uint32_t space, uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set) {
    ED_ASSERT(IsProfession(profession) && local != nullptr && set != nullptr);
    // Professions 7 to 10 bypass both the count and the split table: index 5 gives local 5 in set
    // 1 for profession 8, and local 5 in set 2 for profession 9.
    if (profession >= 7) {
        *local = index >= kIndexLimit ? 0 : index;
        *set = profession <= 8 ? 1 : 2;
        return;
    }
    Split(space, index, profession, local, set);
}

// Several choices can share one index, so splitting the result again may give an earlier set and
// local than the ones passed in.
uint32_t Join(uint32_t space, uint32_t local, uint32_t set, uint32_t profession) {
    ED_ASSERT(set < kSetCount && IsProfession(profession));
    const uint32_t b = space == 3 ? 1 : 0;
    // Bounds local by the size of this set for this profession, since the join table is
    // subscripted with it next.
    ED_ASSERT(local < kConstCharCounts[kSpaceField[space]][set][profession - 1][b]);
    return kConstCharJoin[space][profession - 1][set][local];
}

}  // namespace

uint32_t ConstCharGetAppearanceValue(uint32_t field, uint32_t set, uint32_t profession, uint32_t b) {
    ED_ASSERT(field < 8 && set < kSetCount && IsProfession(profession) && b < 2);
    return kConstCharCounts[field][set][profession - 1][b];
}

void ConstCharSplitIndex1(uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set) {
    SplitSingleSet(kField1, index, profession, local, set);
}

void ConstCharSplitIndex7(uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set) {
    SplitSingleSet(kField7, index, profession, local, set);
}

void ConstCharSplitIndex2(uint32_t index, uint32_t profession, uint32_t* local, uint32_t* set, uint32_t b) {
    // b is added to kField2 to pick the space, so a value above 1 would run past the four spaces.
    ED_ASSERT(b < 2);
    Split(kField2 + b, index, profession, local, set);
}

uint32_t ConstCharJoinIndex1(uint32_t local, uint32_t set, uint32_t profession) {
    return Join(kField1, local, set, profession);
}

uint32_t ConstCharJoinIndex7(uint32_t local, uint32_t set, uint32_t profession) {
    return Join(kField7, local, set, profession);
}

uint32_t ConstCharJoinIndex2(uint32_t local, uint32_t set, uint32_t profession, uint32_t b) {
    ED_ASSERT(b < 2);
    return Join(kField2 + b, local, set, profession);
}

uint32_t ConstCharIndexCount2(uint32_t profession, uint32_t b) {
    ED_ASSERT(IsProfession(profession) && b < 2);
    return kConstCharIndexCount[kField2 + b][profession - 1];
}

// Professions 7 to 10 have a count here too, though ConstCharSplitIndex1 does not consult it for
// them.
uint32_t ConstGetStyleCountA(uint32_t profession) {
    ED_ASSERT(IsProfession(profession));
    return kConstCharIndexCount[kField1][profession - 1];
}

uint32_t ConstGetStyleCountB(uint32_t profession) {
    ED_ASSERT(IsProfession(profession));
    return kConstCharIndexCount[kField7][profession - 1];
}

uint32_t ConstMapCharKind(uint32_t field) {
    ED_ASSERT(field < 8);
    return 28 + field;
}

bool ConstIsNoneCode(uint32_t code) {
    return code == 0x6E6F6E63 || code == 0x6E6F6E6E;
}

uint32_t ConstGetCharWordA(uint32_t index) {
    ED_ASSERT(index < 9);
    return kConstCharWordA[index];
}

uint32_t ConstGetCharWordB(uint32_t index) {
    ED_ASSERT(index < 14);
    return kConstCharWordB[index];
}

uint32_t ConstGetCharWordC(uint32_t index) {
    ED_ASSERT(index < 14);
    return kConstCharWordC[index];
}

uint32_t ConstGetCharWordD(uint32_t index) {
    ED_ASSERT(index < 12);
    return kConstCharWordD[index];
}

uint32_t ConstGetCharWordE(uint32_t index) {
    ED_ASSERT(index < 12);
    return kConstCharWordE[index];
}

uint32_t ConstGetCharWordF(uint32_t index) {
    // The index counts from 1 here, unlike the other word tables: 1 reads entry 0 and 3 reads
    // entry 2.
    ED_ASSERT(index >= 1 && index <= 3);
    return kConstCharWordF[index - 1];
}

uint32_t ConstGetCharTableValue(uint32_t index) {
    ED_ASSERT(index < 4);
    return kConstCharTableValues[index];
}

uint32_t ConstGetProfessionValueA(uint32_t profession) {
    // Profession 0 is accepted and has its own entry, so the subscript is not shifted as in the
    // appearance tables.
    ED_ASSERT(profession < 11);
    return kConstProfessionValueA[profession];
}

uint32_t ConstGetProfessionValueB(uint32_t profession) {
    ED_ASSERT(profession < 11);
    return kConstProfessionValueB[profession];
}

uint32_t ConstGetProfessionValueC(uint32_t profession) {
    ED_ASSERT(profession < 11);
    return kConstProfessionValueC[profession];
}

uint32_t ConstGetProfessionValue(uint32_t profession) {
    ED_ASSERT(profession < 11);
    return kConstProfessionValue[profession];
}
