/*
 * Turns test values into message records and passes them to MsCliStoreDispatch, so tournaments and
 * entries reach the store as messages do. Both senders assert that the dispatch returns 1, but
 * ASSERT_EQ leaves only the helper, so the calling test runs on after a failure. The map and text
 * helpers send nothing and work from the constant tables and the text API.
 */
#include "Products/Kv/State/Tests/MsCliTournKit.h"

#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/MsCliStoreKit.h"
#include "Products/Kv/Text/ConstHero.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/TextApi.h"

#include <gtest/gtest.h>

void MsKitSendTourn(uint32_t code, const MsKitTourn& t)
{
    CItRec r(code);
    r.U(t.id).U(t.type).U(t.name).U(104).U(t.startAgo).U(106).U(107).U(t.startOffset);
    r.U(109).U(110).U(11).U(t.format).U(13);
    r.U(114).U(115).U(116).U(117).U(118).U(119).U(120).U(121).U(122).U(t.reminderKind);
    ASSERT_EQ(MsCliStoreDispatch(code, r.Data()), 1u);
}

void MsKitTournEntry(uint32_t code, uint32_t id, uint32_t value, uint32_t status, const std::u16string& name)
{
    CItRec r(code);
    r.U(id).U(value).U(status).S(name, 64);
    ASSERT_EQ(MsCliStoreDispatch(code, r.Data()), 1u);
}

uint32_t MsKitMapOfKind(uint32_t kind)
{
    for (uint32_t m = 0; m < CONST_MISSION_COUNT; ++m)
        if (ConstGetMission(m)->mapType == kind)
            return m;
    ADD_FAILURE() << "no map of kind " << kind;
    // ADD_FAILURE does not stop the test, so the caller goes on with map 0.
    return 0;
}

std::vector<uint16_t> MsKitKindTwoText(uint32_t textId, const MsKitTourn& t, const char16_t* entryName)
{
    const ConstMatchText match {t.format, 11, 13};
    const uint16_t* text = TextEncodeIdArgs(textId, 1, 11u, 2, 13u, 10, TextEncodeId(t.name), 8, entryName, 12,
                                            ConstHeroFormatText(&match), 0);
    return std::vector<uint16_t>(text, text + TextLength(text));
}
