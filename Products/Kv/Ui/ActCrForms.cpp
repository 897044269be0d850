// The account-creation forms: the postal address (with its country list)
// and the e-mail address and password with their four rules. Both report
// to their parent with 6 (complete) or 7 (not) after every change.
#include <cstring>

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Text/ConstChapter.h"
#include "Products/Kv/Text/GmName.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/ActAccount.h"
#include "Products/Kv/Ui/ActAccountInt.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"
#include "Products/Kv/UiCtl/UiCtlEdit.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"

namespace {

// Runs two input forms that judge their fields afresh after each change. A change notice from an
// edit or the country list leads to Report, which reads the fields back, tests them with the
// public rule functions, sets the state icons and notifies the parent. The parent fetches the
// values with the read message, and can load a stored address with the fill message. Country items
// carry values that CodeOfValue turns into codes, so sorting the list does not disturb the
// mapping. Each form class holds one icon list from class startup to shutdown, shared by its
// instances.
constexpr uint32_t kCountries = 196;
constexpr uint32_t kCountryNoneText = 79;
constexpr char16_t kNoCountry[3] = u"__";
// The countries listed first, in this order.
constexpr const char16_t* kFirstCodes[8] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// The first two characters of two codes, compared without case.
bool SameCode(const char16_t* a, const char16_t* b)
{
    // Only two characters count, so "fr" equals "FRA". Stopping at a shared terminator keeps the
    // loop from reading past an empty code.
    for (uint32_t i = 0; i < 2; ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

// Ranks 0 to 7 are positions in kFirstCodes; 8 stands for the other codes and for null.
uint32_t CodeRank(const char16_t* code)
{
    for (uint32_t i = 0; i < 8; ++i)
        if (code != nullptr && SameCode(code, kFirstCodes[i])) return i;
    return 8;
}

// The code of an item value: 0 "__", n the country n - 1.
const char16_t* CodeOfValue(uint32_t value)
{
    // Values outside 1 to 196 fall back to "__", so the country table is asked only for indices 0
    // to 195.
    if (value == 0 || value > kCountries) return kNoCountry;
    const char16_t* code = ConstGetCountryCode(value - 1);
    return code != nullptr ? code : kNoCountry;
}

// Sort callback handed to the country list: it gets item texts and values, and turns the values
// into codes because the fixed order at the top goes by code.
uint32_t SortCountries(const char16_t* a, uint32_t valueA, const char16_t* b, uint32_t valueB)
{
    return ActCrCountryAfter(CodeOfValue(valueA), a, CodeOfValue(valueB), b);
}

uint32_t Length(const char16_t* text)
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Compares exactly, case included. The loop stops at the first difference or at the end of a, so
// "abc" against "abcd" stops at index 3 and compares 0 with 'd': not equal.
bool Same(const char16_t* a, const char16_t* b)
{
    uint32_t i = 0;
    for (; a[i] != 0 && a[i] == b[i]; ++i) {}
    return a[i] == b[i];
}

// The address form ----------------------------------------------------------------------------

struct EditRow {
    // Child ids of a label and its edit, then the label's string id and the edit's length limit.
    // That limit has to agree with the field's capacity in ActCrAddressRecord.
    int32_t label, edit;
    uint32_t text;
    uint32_t chars;
    const char16_t* labelName;
    const char16_t* editName;
};
// These rows have the city before the postal code, while the record has them the other way round.
// Do not index this table with record positions; Read and Fill keep their own id arrays for that.
const EditRow kAddressRows[6] = {
    {0, ACT_CR_ADDRESS_FIRST_NAME, 45, 28, u"NameFirstText", u"NameFirstEdit"},
    {2, ACT_CR_ADDRESS_LAST_NAME, 46, 28, u"NameLastText", u"NameLastEdit"},
    {5, ACT_CR_ADDRESS_LINE1, 47, 32, u"Address1Text", u"Address1Edit"},
    {7, ACT_CR_ADDRESS_LINE2, 48, 32, u"Address2Text", u"Address2Edit"},
    {9, ACT_CR_ADDRESS_CITY, 49, 28, u"CityText", u"CityEdit"},
    {11, ACT_CR_ADDRESS_POSTAL, 50, 12, u"PostalText", u"PostalEdit"},
};

// Made once for the class and closed at its shutdown; the forms' icons only refer to it.
HFrameImageList g_addressIcons = 0;

// Form for one postal address. It stores no field values: the edits and the list hold them, and
// Read collects them on demand, for Report as well as for the parent.
class AddressForm : public CtlInstanceOps {
public:
    // Set by a player's change before Report runs and cleared by Fill, so a 6 needs a change made
    // since the last fill.
    bool changed = false;

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    static void ClassStartup()
    {
        // Art of 64 x 64 in cells of 32 x 32 gives the 4 cells, which cover the passed cell 1 and
        // the failed cell 3.
        UiCtlArtMakeList(&g_addressIcons, ACT_CR_ICON_ART, 32, 32, 64, 64, 4, "ActCrAddress: icons made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_addressIcons); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case ACT_CR_MSG_READ:
            if (out != nullptr) Read(static_cast<ActCrAddressRecord*>(out));
            *result = 0;
            return true;
        case ACT_CR_MSG_FILL:
            if (arg != 0) Fill(reinterpret_cast<const ActCrAddressRecord*>(arg));
            *result = 0;
            return true;
        default: return false;
        }
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        // A click on the error row leads the player back to the first field.
        if (n->childId == ACT_CR_ADDRESS_ERROR && n->code == FR_NOTIFY_MOUSE_DOWN) {
            if (const HFrame edit = FrGetChildById(frame, ACT_CR_ADDRESS_FIRST_NAME)) FrSetFocus(edit);
            return;
        }
        if (n->code != CTL_EDIT_CHANGED) return;
        // The country list is accepted under the same change code as the edits. Other children's
        // changes are dropped, so they neither mark the form changed nor cause a report.
        bool field = n->childId == ACT_CR_ADDRESS_COUNTRY;
        for (const EditRow& row : kAddressRows) field = field || n->childId == row.edit;
        if (!field) return;
        changed = true;
        Report();
    }

private:
    void Build()
    {
        // The handle is kept in a local because creating children can end the form; the validity
        // test further down must not depend on the object still being there.
        const HFrame self = frame;
        ActAccountLabel(self, 0, 4, 44, u"AddressExplainText", 8);
        // The border is only drawn: clearing its mouse flags keeps it from taking clicks.
        if (const HFrame border = FrCreate(self, 0, 15, CtlDefProc, 0, u"Border"))
            if (FrIsValid(border) != 0) FrSetMouseFlags(border, 0, 0xFFFFFFFFu);
        for (const EditRow& row : kAddressRows) {
            ActAccountLabel(self, 0, row.label, row.text, row.labelName);
            const HFrame edit = FrCreate(self, 0, row.edit, UiCtlEditProc, 0, row.editName);
            if (FrIsValid(edit) != 0) FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, row.chars, nullptr);
        }
        ActAccountLabel(self, 0, 13, 51, u"CountryText");
        const HFrame list = FrCreate(self, 0x400, ACT_CR_ADDRESS_COUNTRY, UiCtlDropListProc, 0, u"CountryDroplist");
        const HFrame error = ActAccountLabel(self, 0x800, ACT_CR_ADDRESS_ERROR, 43, u"ErrorAddress");
        ActAccountIcon(self, ACT_CR_ADDRESS_ICON, g_addressIcons, u"ErrorAddressImg");
        if (FrIsValid(self) == 0) return;
        // The row takes the mouse so that a click on it reaches the form.
        if (error != 0 && FrIsValid(error) != 0) FrSetMouseFlags(error, FR_MOUSE_LEFT, 0);
        if (list != 0 && FrIsValid(list) != 0) FillCountries(list);
        FrApplyForm(self, u"ActCrAddress");
    }

    void FillCountries(HFrame list)
    {
        CtlDropListAddItem(list, reinterpret_cast<const char16_t*>(TextEncodeId(kCountryNoneText)), 0);
        for (uint32_t i = 0; i < kCountries; ++i) {
            const EncodedText name = ConstGetCountryName(i);
            // The first missing name ends the list, which may then hold fewer than 196 countries.
            if (name == nullptr) break;
            // Values are shifted by one to leave 0 for the "none" item. Country index 0 gets value
            // 1, and CodeOfValue(1) asks for index 0 again.
            CtlDropListAddItem(list, reinterpret_cast<const char16_t*>(name), i + 1);
        }
        float height = 160.0f;
        FrSendMsg(list, CTL_DROP_LIST_MSG_MAX_HEIGHT, reinterpret_cast<uintptr_t>(&height), nullptr);
        // The sort has to precede the choice below, which goes by position: "__" has rank 0 and
        // lands on top, so choosing 0 selects "none".
        FrSendMsg(list, CTL_DROP_LIST_MSG_SORT, reinterpret_cast<uintptr_t>(&SortCountries), nullptr);
        FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, 0, nullptr);
    }

    // Gives access to the text fields by number, in the order of the record and of
    // ACT_CR_ADDRESS_CHARS; k must be 0 to 6. The pointer leads into the caller's record.
    char16_t* FieldOf(ActCrAddressRecord* r, uint32_t k) const
    {
        char16_t* fields[7] = {r->firstName, r->lastName, r->line1, r->line2, r->postalCode, r->city, r->country};
        return fields[k];
    }

    void Read(ActCrAddressRecord* r) const
    {
        // Clears result and the unused tail of each field too, so the record carries no leftover
        // bytes from the caller's memory.
        std::memset(r, 0, sizeof *r);
        // The edits in record order: names, address lines, postal code, city.
        const int32_t edits[6] = {ACT_CR_ADDRESS_FIRST_NAME, ACT_CR_ADDRESS_LAST_NAME, ACT_CR_ADDRESS_LINE1,
                                  ACT_CR_ADDRESS_LINE2, ACT_CR_ADDRESS_POSTAL, ACT_CR_ADDRESS_CITY};
        // The capacities include the terminator: a field of 28 yields at most 27 characters.
        for (uint32_t k = 0; k < 6; ++k) ActAccountEditText(frame, edits[k], FieldOf(r, k), ACT_CR_ADDRESS_CHARS[k]);
        // Stays "__" when the list is missing or has nothing chosen, which ActCrAddressComplete
        // refuses.
        const char16_t* code = kNoCountry;
        if (const HFrame list = FrGetChildById(frame, ACT_CR_ADDRESS_COUNTRY)) {
            // Preset to -1, so that an unanswered message also reads as no choice.
            int32_t chosen = -1;
            FrSendMsg(list, CTL_DROP_LIST_MSG_CHOSEN, reinterpret_cast<uintptr_t>(&chosen), &chosen);
            // The choice is a position in the sorted list; the item's value leads back to the
            // country.
            if (chosen >= 0) code = CodeOfValue(CtlDropListGetItemValue(list, chosen));
        }
        // 27 leaves room for the terminator in the 28-character field.
        ActAccountField(r->country, code, 27);
    }

    void Fill(const ActCrAddressRecord* r)
    {
        const int32_t edits[6] = {ACT_CR_ADDRESS_FIRST_NAME, ACT_CR_ADDRESS_LAST_NAME, ACT_CR_ADDRESS_LINE1,
                                  ACT_CR_ADDRESS_LINE2, ACT_CR_ADDRESS_POSTAL, ACT_CR_ADDRESS_CITY};
        // FieldOf hands out writable pointers, so it works on a copy and the caller's const record
        // stays untouched.
        ActCrAddressRecord copy;
        std::memcpy(&copy, r, sizeof copy);
        for (uint32_t k = 0; k < 6; ++k) {
            // A record from the server: each text read within its capacity.
            char16_t text[33];
            // One less than the capacity keeps the text within what the edit's field can hold with
            // its terminator. The longest case, 31 characters and the terminator, fits text[33].
            ActAccountField(text, FieldOf(&copy, k), ACT_CR_ADDRESS_CHARS[k] - 1);
            if (const HFrame edit = FrGetChildById(frame, edits[k])) CtlEditSetText(edit, text);
        }
        char16_t code[3];
        ActAccountField(code, copy.country, 2);
        if (const HFrame list = FrGetChildById(frame, ACT_CR_ADDRESS_COUNTRY)) {
            uint32_t count = 0;
            FrSendMsg(list, CTL_DROP_LIST_MSG_COUNT, reinterpret_cast<uintptr_t>(&count), &count);
            for (uint32_t i = 0; i < count; ++i) {
                // Sorting has moved the items, so the position cannot be computed from the
                // country's index; each item's code is compared instead. A code that matches no
                // item leaves the present choice as it was.
                if (SameCode(CodeOfValue(CtlDropListGetItemValue(list, int32_t(i))), code)) {
                    FrSendMsg(list, CTL_DROP_LIST_MSG_CHOOSE, i, nullptr);
                    break;
                }
            }
        }
        // What the server holds is not a change of the player's (filling
        // notifies nothing; the next change of the player's reports).
        changed = false;
    }

    // Reads the whole form again instead of tracking single fields, so the icon and the notice
    // rest on the same snapshot.
    void Report()
    {
        ActCrAddressRecord r;
        Read(&r);
        const bool complete = ActCrAddressComplete(r);
        ActAccountSetIcon(frame, ACT_CR_ADDRESS_ICON, g_addressIcons, complete);
        FrNotifyParent(frame, complete && changed ? 6 : 7, 0, 0);
    }
};

// The e-mail and password form ----------------------------------------------------------------

struct RuleRow {
    // Ids of a rule's text row, its icon and the edit that a click on the row focuses. A rule's
    // position in kRules is also its bit in ActCrEmailRules, so the two orders must change
    // together.
    int32_t row, icon, edit;
    const char16_t* name;
    const char16_t* iconName;
};
const RuleRow kRules[4] = {
    {16, 11, ACT_CR_EMAIL_EDIT, u"ErrorEmail", u"ErrorEmailImg"},
    {17, 12, ACT_CR_EMAIL_VERIFY, u"ErrorEmailVerify", u"ErrorEmailVerifyImg"},
    {18, 13, ACT_CR_EMAIL_PASSWORD, u"ErrorPassword", u"ErrorPasswordImg"},
    {19, 14, ACT_CR_EMAIL_PASSWORD_VERIFY, u"ErrorPasswordVerify", u"ErrorPasswordVerifyImg"},
};
// Used both for the check and as the number in the rule's text, which keeps the two in step.
constexpr uint32_t kMinPassword = 7;

HFrameImageList g_emailIcons = 0;

// Form for the e-mail address and password, each typed twice. The repeated entries serve the rules
// only; the read message returns the first e-mail and password edits as they stand, whether or not
// the rules hold. The reader then has its own copy of the password to wipe.
class EmailForm : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    static void ClassStartup()
    {
        UiCtlArtMakeList(&g_emailIcons, ACT_CR_ICON_ART, 32, 32, 64, 64, 4, "ActCrEmail: icons made twice");
    }
    static void ClassShutdown() { UiCtlArtCloseList(&g_emailIcons); }

    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            return CtlAfterBase(record, arg, out, result, [this] { Build(); });
        case ACT_CR_MSG_READ:
            if (out != nullptr) {
                auto* r = static_cast<ActCrEmailRecord*>(out);
                ActAccountEditText(frame, ACT_CR_EMAIL_EDIT, r->email, 64);
                ActAccountEditText(frame, ACT_CR_EMAIL_PASSWORD, r->password, 101);
            }
            *result = 0;
            return true;
        default: return false;
        }
    }

    void OnChildNotify(const FrNotifyRecord* n) override
    {
        // A press on a rule row focuses the edit that the rule is about. Mouse presses end here
        // and do not reach the change handling.
        if (n->code == FR_NOTIFY_MOUSE_DOWN) {
            for (const RuleRow& rule : kRules)
                if (n->childId == rule.row)
                    if (const HFrame edit = FrGetChildById(frame, rule.edit)) FrSetFocus(edit);
            return;
        }
        if (n->code != CTL_EDIT_CHANGED) return;
        // The repeat edits count as well: changing either member of a pair can make or break the
        // match.
        for (const RuleRow& rule : kRules)
            if (n->childId == rule.edit) {
                Report();
                return;
            }
    }

private:
    void Build()
    {
        const HFrame self = frame;
        ActAccountLabel(self, 0, 1, 54, u"EmailPolicyText", 8);
        FrCreate(self, 0, 0, CtlTextMlProc, reinterpret_cast<uintptr_t>(TextEncodeId(31429)), u"EmailExplain");
        if (const HFrame border = FrCreate(self, 0, 10, CtlDefProc, 0, u"Border"))
            if (FrIsValid(border) != 0) FrSetMouseFlags(border, 0, 0xFFFFFFFFu);
        ActAccountLabel(self, 0, 2, 55, u"EmailText");
        ActAccountLabel(self, 0, 4, 56, u"EmailVerifyText");
        ActAccountLabel(self, 0, 6, 172, u"PasswordText");
        ActAccountLabel(self, 0, 8, 57, u"PasswordVerifyText");
        struct Edit {
            int32_t id;
            uint32_t style, chars;
            const char16_t* name;
        };
        // The limits equal the capacities Report and the read message use: 64 for the addresses,
        // 101 for the passwords.
        const Edit edits[4] = {{ACT_CR_EMAIL_EDIT, 0, 64, u"EmailEdit"},
                               {ACT_CR_EMAIL_VERIFY, 0, 64, u"EmailVerifyEdit"},
                               {ACT_CR_EMAIL_PASSWORD, CTL_EDIT_PASSWORD, 101, u"PasswordEdit"},
                               {ACT_CR_EMAIL_PASSWORD_VERIFY, CTL_EDIT_PASSWORD, 101, u"PasswordVerifyEdit"}};
        for (const Edit& e : edits) {
            const HFrame edit = FrCreate(self, e.style, e.id, UiCtlEditProc, 0, e.name);
            if (FrIsValid(edit) != 0) FrSendMsg(edit, CTL_EDIT_MSG_SET_MAX, e.chars, nullptr);
        }
        // String ids in the order of kRules; the loop pairs them by index.
        const uint32_t texts[4] = {52, 129, 297, 53};
        for (uint32_t k = 0; k < 4; ++k) {
            // Only the password rule at index 2 takes an argument, the minimum length.
            const EncodedText text = k == 2 ? TextEncodeIdArgs(texts[k], 1, kMinPassword, 0) : TextEncodeId(texts[k]);
            const HFrame row =
                FrCreate(self, 0x800, kRules[k].row, CtlTextProc, reinterpret_cast<uintptr_t>(text), kRules[k].name);
            // Rows must accept the left button, or the click that moves the focus would not be
            // reported to the form.
            if (FrIsValid(row) != 0) FrSetMouseFlags(row, FR_MOUSE_LEFT, 0);
            // Icons start hidden, so an untouched form shows no verdict until the first Report.
            ActAccountIcon(self, kRules[k].icon, g_emailIcons, kRules[k].iconName);
        }
        if (FrIsValid(self) != 0) FrApplyForm(self, u"ActCrEmail");
    }

    void Report()
    {
        // The passwords live in these locals just for the check. They are wiped before the icons
        // are set and the parent is notified, so they are gone by the time the parent's code runs.
        char16_t email[64], verify[64], password[101], passwordVerify[101];
        ActAccountEditText(frame, ACT_CR_EMAIL_EDIT, email, 64);
        ActAccountEditText(frame, ACT_CR_EMAIL_VERIFY, verify, 64);
        ActAccountEditText(frame, ACT_CR_EMAIL_PASSWORD, password, 101);
        ActAccountEditText(frame, ACT_CR_EMAIL_PASSWORD_VERIFY, passwordVerify, 101);
        const uint32_t rules = ActCrEmailRules(email, verify, password, passwordVerify);
        ActAccountWipe(password, sizeof password);
        ActAccountWipe(passwordVerify, sizeof passwordVerify);
        // Bit k drives icon k. With rules 5 (binary 0101), the e-mail and password icons pass,
        // both repeat icons show failed, and the parent gets 7.
        for (uint32_t k = 0; k < 4; ++k) ActAccountSetIcon(frame, kRules[k].icon, g_emailIcons, (rules >> k & 1) != 0);
        FrNotifyParent(frame, rules == 0xF ? 6 : 7, 0, 0);
    }
};

} // namespace

// Ranks decide first, names only among countries of rank 8. "US" (rank 7) therefore precedes any
// unlisted country whatever its name.
uint32_t ActCrCountryAfter(const char16_t* a, const char16_t* aName, const char16_t* b, const char16_t* bName)
{
    const uint32_t ra = CodeRank(a), rb = CodeRank(b);
    if (ra != rb) return ra > rb ? 1 : 0;
    // Equal ranks below 8 mean the same code, so neither belongs after the other.
    if (ra != 8) return 0;
    for (uint32_t i = 0;; ++i) {
        // Only a to z are folded; other letters compare by character value, so a name starting
        // with "Å" follows one starting with "Z".
        const char16_t x = Upper(aName[i]), y = Upper(bName[i]);
        // A name that ends first sorts first: "Niger" against "Nigeria" compares 0 with 'I' at
        // index 5 and returns 0.
        if (x != y) return x > y ? 1 : 0;
        if (x == 0) return 0;
    }
}

bool ActCrAddressComplete(const ActCrAddressRecord& r)
{
    // Either address line will do, so a record with only line2 filled passes. The code compared
    // last is the one Read writes when no country is chosen.
    return r.firstName[0] != 0 && r.lastName[0] != 0 && r.city[0] != 0 && r.postalCode[0] != 0 &&
           (r.line1[0] != 0 || r.line2[0] != 0) && !SameCode(r.country, kNoCountry);
}

// Each repeat rule depends on the rule before it, so two empty fields do not pass as a match: an
// empty form gives 0. A valid address with a wrong repeat and a matching password of 7 characters
// gives 1 + 4 + 8 = 13, which is not the 15 that Report needs for a 6.
uint32_t ActCrEmailRules(const char16_t* email, const char16_t* verify, const char16_t* password,
                         const char16_t* passwordVerify)
{
    uint32_t rules = 0;
    if (ActAccountEmailValid(email, 0)) rules |= 1;
    if ((rules & 1) != 0 && Same(email, verify)) rules |= 2;
    if (Length(password) >= kMinPassword) rules |= 4;
    if ((rules & 4) != 0 && Same(password, passwordVerify)) rules |= 8;
    return rules;
}

uint32_t ActCrAddressProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<AddressForm>::Proc(record, arg, out);
}

uint32_t ActCrEmailProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<EmailForm>::Proc(record, arg, out);
}
