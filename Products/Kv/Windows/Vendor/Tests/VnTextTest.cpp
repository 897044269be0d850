// Names handed to marked-up texts, walked by the real markup parser: a
// name holding tags comes out as its own characters in one plain run, and
// the text around it keeps its markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Windows/Vendor/VnText.h"

namespace {

class Runs : public CtlTextMl::Sink {
public:
    std::vector<std::u16string> texts;
    std::vector<uint32_t> colours;
    bool Text(const CtlTextMl::State& state, const char16_t* text, uint32_t count) override
    {
        texts.emplace_back(text, count);
        colours.push_back(state.textColour);
        return true;
    }
};

TEST(VnTextTest, ANameShowsAsPlainTextInMarkup)
{
    struct Case {
        std::u16string name;
    };
    const Case cases[] = {
        {u"Ada Lovelace"},
        {u"<c=#ff0000>Red</c>"},
        {u"</quote><b>x"},
        {u"<img=0>"},
        {u"x<"},
    };
    for (const Case& c : cases) {
        const std::u16string text = u"Hello " + VnMarkupLiteral(c.name.c_str());
        CtlTextMl::State defaults = {};
        defaults.linkId = ~0u;
        defaults.style = -1;
        defaults.textColour = 0xFF000001;
        Runs runs;
        CtlTextMl::Markup(defaults, text.c_str(), 0, nullptr, &runs);
        std::u16string all;
        for (const auto& t : runs.texts) all += t;
        EXPECT_EQ(all, u"Hello " + c.name) << std::string(c.name.begin(), c.name.end());
        for (const uint32_t colour : runs.colours) EXPECT_EQ(colour, 0xFF000001u);
    }
    EXPECT_EQ(VnMarkupLiteral(nullptr), u"");
    // Without the quote a tag in the name would be read.
    Runs raw;
    CtlTextMl::State defaults = {};
    defaults.linkId = ~0u;
    defaults.style = -1;
    CtlTextMl::Markup(defaults, u"<c=#ff0000>Red", 0, nullptr, &raw);
    ASSERT_EQ(raw.texts, std::vector<std::u16string>{u"Red"});
    EXPECT_NE(raw.colours[0], 0u);
}

} // namespace
