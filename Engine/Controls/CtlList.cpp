// The list control (see CtlList.h).
//
// Invariants:
// - rows[r] holds at most one cell per column, in column order; with a header
//   row (style 0x800) row 0 is the header and never selectable.
// - first row is within [0, max(0, rows - page rows - header)]; the bar's
//   value follows it (reversed under style 0x4000).
// - Only the rows of the last build keep models; a build releases the rest.
// - A cell (header, icons and blob) is one allocation; its text and display
//   text are kept beside it.
// The instance lives in the frame's procedure slot (CtlInstance).
// Main event context's thread only.
#include "Engine/Controls/CtlList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Shows rows of cells in columns, with a scroll bar child, a selection and an optional header row.
// AddRow creates the cells and requests their display texts, which TextReady fills in later. Size
// works out the cell area, the page size and whether the bar shows; Build then counts the rows
// that fit, draws them and stores the positions that HitTest and the mouse handlers read. Changes
// clear the measured mark of the cells they affect, so RowHeight measures those again.
// Notifications and self-sent messages may destroy the frame, hence the FrIsValid tests before
// members are used again.
constexpr uint32_t kTextLayer = FR_LAYER_TEXT;
constexpr uint32_t kHighlightLayer = 4;
constexpr uint32_t kBarLayoutLow = 0x900;
constexpr uint32_t kBarLayoutHigh = 0xA00;
// Bit of Cell::layoutFlags: size is up to date. MarkRow and its like clear it together with bit 0.
constexpr uint32_t kMeasured = 0x2;
constexpr uint32_t kLayoutFlow = 16;
// Rounding tolerance for column fractions, negative so that it serves as the lower bound and,
// subtracted, widens the upper one.
constexpr float kFraction0 = -1.1920929e-7f;

// The text-key counter shared by all lists.
uint32_t g_textKey = 0;

// One cell with what was given for it, its text and what the last layout made of it. Icons and
// blob lie in the same memory block, behind the structure.
struct Cell {
    // Low corner in frame coordinates, set by LayoutRow; for a row not laid out by the last build
    // it is out of date.
    float pos[2] = {0.0f, 0.0f};
    float size[2] = {0.0f, 0.0f};
    // Height that HitTest accepts, which includes the row gap for rows other than row 0.
    float hit = 0.0f;
    uint32_t layoutFlags = 0;
    // The HGrModel references drawn for this cell, owned by it and closed by CellReleaseModels.
    Array models;
    uint32_t style = 0;
    uint32_t value = 0;
    uint32_t colour = 0;
    uint32_t textStyle = 0;
    uint32_t flags = 0;
    // Key of the latest text request; TextReady matches answers by it.
    uint32_t key = 0;
    std::u16string text;       // the encoded text
    std::u16string display;    // the display text, when it arrived
    bool hasDisplay = false;
    uint32_t blobSize = 0;
    uint8_t* blob = nullptr;
    uint32_t iconCount = 0;
    uint32_t* icons = nullptr;
};

// Builds a cell in one block: the structure, then the icons, then the blob. With 3 icons and a 5
// byte blob the block is sizeof(Cell) + 12 + 5 bytes and the blob starts 12 bytes after the
// structure. Fields whose flag is missing keep their defaults. The text is not taken here; AddRow
// sets it once the row is in place.
Cell* CellCreate(const CtlListCell& r)
{
    const uint32_t icons = (r.flags & CTL_LIST_CELL_ICONS) != 0 ? r.iconCount : 0;
    const uint32_t blob = (r.flags & CTL_LIST_CELL_BLOB) != 0 ? r.blobSize : 0;
    const size_t bytes = sizeof(Cell) + sizeof(uint32_t) * icons + blob;
    void* const block = MEM_ALLOC(bytes, 0);
    std::memset(block, 0, bytes);
    Cell* const c = new (block) Cell();
    ArrayInitHint(&c->models, 4);
    // The icons come first because the end of the structure is aligned for uint32_t; the blob is
    // copied as bytes and needs no alignment.
    auto* const tail = reinterpret_cast<uint8_t*>(c + 1);
    c->iconCount = icons;
    c->icons = icons != 0 ? reinterpret_cast<uint32_t*>(tail) : nullptr;
    if (icons != 0) {
        ED_ASSERT_MSG(r.icons != nullptr, "list cell: icons missing");
        std::memcpy(c->icons, r.icons, sizeof(uint32_t) * icons);
    }
    c->blobSize = blob;
    c->blob = blob != 0 ? tail + sizeof(uint32_t) * icons : nullptr;
    if (blob != 0) {
        ED_ASSERT_MSG(r.blob != nullptr, "list cell: blob missing");
        std::memcpy(c->blob, r.blob, blob);
    }
    c->flags = r.flags;
    if ((r.flags & CTL_LIST_CELL_STYLE) != 0) c->style = r.style;
    if ((r.flags & CTL_LIST_CELL_VALUE) != 0) c->value = r.value;
    if ((r.flags & CTL_LIST_CELL_COLOUR) != 0) {
        c->colour = r.colour;
        c->textStyle = r.textStyle;
    }
    return c;
}

void CellReleaseModels(Cell* c)
{
    auto* const models = static_cast<HGrModel*>(c->models.data);
    for (uint32_t i = 0; i < c->models.count; ++i) HandleClose(models[i]);
    // Sets the count back but keeps the storage, so the next draw can fill it again.
    c->models.count = 0;
}

// Undoes CellCreate. The structure was made by placement new in a MEM_ALLOC block, so its
// destructor is called by hand, which frees the strings, and the block goes to MemFree rather than
// delete.
void CellFree(Cell* c)
{
    CellReleaseModels(c);
    ArrayFree(&c->models);
    c->~Cell();
    MemFree(c);
}

class CCtlList : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }
    void OnAttach(const uintptr_t* param) override;
    void OnDetach() override;
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result);

private:
    using Row = std::vector<Cell*>;

    uint32_t Style(uint32_t mask) const { return FrTestStyle(frame, mask); }
    uint32_t Header() const { return Style(CTL_LIST_HEADER) != 0 ? 1u : 0u; }
    uint32_t RowCount() const { return static_cast<uint32_t>(m_rows.size()); }
    // The minimum keeps the result at 0 while a list with the header style has no rows yet; the
    // plain subtraction would wrap round.
    uint32_t DataRows() const { return RowCount() - std::min(RowCount(), Header()); }
    uint32_t Columns() const { return static_cast<uint32_t>(m_fractions.size()); }
    float ColumnWidth(uint32_t c) const { return m_fractions[c] * m_cellW; }
    Cell* CellAt(uint32_t row, uint32_t column) const
    {
        // Null when the row has no such cell, for instance after DestroyRow emptied it.
        return column < m_rows[row].size() ? m_rows[row][column] : nullptr;
    }
    // The first cell's style decides for the whole row. An empty row and the header are not
    // selectable.
    bool Selectable(uint32_t row) const
    {
        return !m_rows[row].empty() && (m_rows[row][0]->style & CTL_LIST_CELL_INERT) == 0 &&
               !(Header() != 0 && row == 0);
    }
    // The scroll bar is the child with id 0, created in OnAttach.
    HFrame Bar() const { return FrGetChildById(frame, 0); }

    void Metrics();
    void SetColumns(const CtlListColumns* columns);
    void AddRow(const CtlListCell* records);
    void RemoveRow(int32_t row);
    void Clear();
    void MoveRow(int32_t from, int32_t to);
    void DestroyRow(uint32_t row);
    void MarkRow(uint32_t row);
    void MarkAll();
    void RequestText(Cell* c);
    float RowHeight(uint32_t row);
    void MeasureCell(Cell* c, uint32_t row, uint32_t column, float w, float h, float* size);
    void DrawCell(Cell* c, uint32_t row, uint32_t column, float w, float h);
    void ComputePageRows();
    void ComputeShownRows();
    void ScrollTo(int64_t row);
    void BringIntoView(uint32_t row);
    void WriteBarValue();
    void SetBarRange(int32_t max);
    void Size(const FrClientSizeMsg* msg);
    void Measure(FrMeasureMsg* msg);
    void Build(const FrBuildRecord* build);
    void LayoutRow(uint32_t row, float offset, float height);
    bool HitTest(float x, float y, int32_t* row, int32_t* column);
    void Select(int32_t row, bool notify);
    void Key(const FrKeyRecord* key);
    void Press(const FrMouseRecord* mouse);
    void Hover(float x, float y, bool inside);
    void RowEvent(const CtlListRowEvent* ev, uint32_t code);
    void Drag(const FrDragRecord* drag, uint32_t code);
    void BarNotify(const FrNotifyRecord* n);
    void TextReady(const FrTextReadyMsg* msg);
    void TextSetChanged();
    void Refresh(const CtlListPair* cell);
    int32_t Find(const CtlListCell* pattern);
    void CopyOut(CtlListCell* r);
    void Replace(const CtlListCell* r);
    void ToParent(float x, float y, float* out) const;

    // Read from the style once, at attach; a later style change has no effect on it.
    bool m_ownerDraw = false;
    // The client size of the last Size call, by which it notices a change.
    float m_lastW = 0.0f, m_lastH = 0.0f;
    // The area left for cells, after insets, column gaps and the bar's room.
    float m_cellW = 0.0f, m_cellH = 0.0f;
    HFrameImageList m_images = nullptr;
    // Number of rows that fit on the last page, at least 1; see ComputePageRows.
    uint32_t m_pageRows = 1;
    // Counts data rows: the row at the top is m_rows[m_firstRow + Header()].
    uint32_t m_firstRow = 0;
    std::vector<Row> m_rows;
    float m_barRoom = 0.0f;
    int32_t m_selected = -1;
    int32_t m_hoverColumn = -1, m_hoverRow = -1;
    // Rows that fitted at the last count, with the header included when m_headerShown is set.
    // Changes to the rows and scrolling set it to 0 until ComputeShownRows counts again.
    uint32_t m_shownRows = 0;
    bool m_headerShown = false;
    // One share of m_cellW per column; their number is the column count.
    std::vector<float> m_fractions;
    CtlListMetrics m_metrics{};
};

// Asks the list's own frame, so a procedure placed above this one can answer. The record is zeroed
// first, so without an answer there are no insets and no gaps.
void CCtlList::Metrics()
{
    m_metrics = CtlListMetrics{};
    FrSendMsg(frame, CTL_LIST_MSG_METRICS, 0, &m_metrics);
}

// The order matters: the bar must exist before AddRow sends it a range, and the columns must be
// known before AddRow reads one record per column.
void CCtlList::OnAttach(const uintptr_t* param)
{
    m_ownerDraw = Style(CTL_LIST_OWNER_DRAW) != 0;
    FrSetMouseFlags(frame, FR_MOUSE_RIGHT | FR_MOUSE_WHEEL, 0);
    FrRegisterMsg(frame, FR_MSG_TEXT_SET);
    FrCreate(frame, 0, 0, CtlScrollProc, 0, nullptr);
    FrAddLayoutItem(frame, 0, Style(CTL_LIST_BAR_LOW) != 0 ? kBarLayoutLow : kBarLayoutHigh, -1);
    FrSendMsg(Bar(), CTL_SCROLL_MSG_SET_PAGE, m_pageRows, nullptr);
    const auto* const columns =
        param != nullptr && *param != 0 ? reinterpret_cast<const CtlListColumns*>(*param) : nullptr;
    SetColumns(columns);
    if (Header() != 0) {
        ED_ASSERT_MSG(Style(CTL_LIST_REVERSED) == 0, "list: a header row in a reversed list");
        ED_ASSERT_MSG(columns != nullptr && columns->header != nullptr, "list: header row without header cells");
        // Works on a copy because the caller's records are constant. Every header cell is made
        // inert, so neither a click nor the keys can select row 0.
        std::vector<CtlListCell> header(columns->header, columns->header + Columns());
        for (CtlListCell& h : header) {
            h.flags |= CTL_LIST_CELL_ROW;
            h.row = 0;
            // Without the flag the style field carries no meaning, so it is set rather than
            // joined.
            if ((h.flags & CTL_LIST_CELL_STYLE) == 0) {
                h.flags |= CTL_LIST_CELL_STYLE;
                h.style = CTL_LIST_CELL_INERT;
            } else {
                h.style |= CTL_LIST_CELL_INERT;
            }
        }
        AddRow(header.data());
    }
    ComputePageRows();
}

// Takes the fractions of all columns but the last, which gets what is left: three columns with
// 0.25 and 0.5 give the last one 0.25. Without a record there is one column over the full width.
void CCtlList::SetColumns(const CtlListColumns* columns)
{
    ED_ASSERT_MSG(m_fractions.empty(), "list: columns defined twice");
    if (columns == nullptr) {
        m_fractions.push_back(1.0f);
        return;
    }
    ED_ASSERT_MSG(columns->count >= 1, "list: no columns");
    float left = 1.0f;
    for (uint32_t i = 0; i + 1 < columns->count; ++i) {
        const float f = columns->fractions[i];
        ED_ASSERT_MSG(f >= kFraction0 && f <= left - kFraction0, "list: column fraction out of range");
        m_fractions.push_back(f);
        left -= f;
    }
    // The tolerance above can leave a tiny negative rest, which would give the last column a
    // negative width.
    m_fractions.push_back(std::max(left, 0.0f));
}

void CCtlList::OnDetach()
{
    if (m_images != nullptr) HandleClose(m_images);
    m_images = nullptr;
    // Goes from the last row down, so the row numbers told to the parent match the rows that are
    // still there. The header row is announced too.
    while (!m_rows.empty()) {
        DestroyRow(RowCount() - 1);
        m_rows.pop_back();
    }
}

// Tells the parent before the cells are freed, so it can still ask for their contents. The row
// itself stays as an empty entry, and no index shifts until the caller takes it out.
void CCtlList::DestroyRow(uint32_t row)
{
    if (!m_rows[row].empty()) FrNotifyParent(frame, CTL_LIST_ROW_DESTROYED, row, 0);
    for (Cell* c : m_rows[row]) CellFree(c);
    m_rows[row].clear();
}

// Clears the measured mark, so the next RowHeight measures the cells again; it does not ask for a
// redraw itself.
void CCtlList::MarkRow(uint32_t row)
{
    for (Cell* c : m_rows[row]) c->layoutFlags &= ~3u;
}

void CCtlList::MarkAll()
{
    for (uint32_t r = 0; r < RowCount(); ++r) MarkRow(r);
}

void CCtlList::RequestText(Cell* c)
{
    // A new key makes an answer to an earlier request for this cell match nothing. It is set
    // before the call, so an answer that arrives within the call is found.
    c->key = ++g_textKey;
    // The copy stays valid during the call even if the cell is changed or freed meanwhile.
    std::u16string request = c->text;
    FrRequestText(frame, reinterpret_cast<const uint16_t*>(request.c_str()), c->key);
}

void CCtlList::SetBarRange(int32_t max)
{
    // Callers pass the number of data rows less one, which is -1 for an empty list; the bar then
    // gets the range 0 to 0.
    const int32_t range[2] = {0, std::max(max, 0)};
    FrSendMsg(Bar(), CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(range), nullptr);
}

// Inserts a row built from Columns() records. The first record's row is used when it is flagged
// and names an existing row; a negative or too large number appends.
void CCtlList::AddRow(const CtlListCell* records)
{
    uint32_t index = RowCount();
    if ((records[0].flags & CTL_LIST_CELL_ROW) != 0 && records[0].row >= 0 &&
        static_cast<uint32_t>(records[0].row) < RowCount())
        index = static_cast<uint32_t>(records[0].row);
    // Row 0 may be inserted at only while the list is empty, which is how OnAttach adds the
    // header.
    ED_ASSERT_MSG(!(Header() != 0 && index == 0 && RowCount() != 0), "list: a row inserted before the header row");
    Row row;
    for (uint32_t c = 0; c < Columns(); ++c) {
        CtlListCell r = records[c];
        r.row = static_cast<int32_t>(index);
        r.column = static_cast<int32_t>(c);
        Cell* const cell = CellCreate(r);
        row.push_back(cell);
    }
    m_rows.insert(m_rows.begin() + index, std::move(row));
    // Texts are requested after the row is inserted, because TextReady searches m_rows and would
    // miss a cell that is not there yet.
    for (uint32_t c = 0; c < Columns(); ++c) {
        Cell* const cell = m_rows[index][c];
        if ((records[c].flags & CTL_LIST_CELL_TEXT) != 0 && records[c].text != nullptr) {
            cell->text = records[c].text;
            RequestText(cell);
            if (FrIsValid(frame) == 0) return;
        }
    }
    // The stored hover indexes may now name another row; the next mouse move finds the cell again.
    m_hoverRow = m_hoverColumn = -1;
    // Keeps the same row selected: with row 3 selected, an insertion at 2 makes it row 4.
    if (m_selected >= 0 && static_cast<uint32_t>(m_selected) >= index) ++m_selected;
    m_shownRows = 0;
    FrRequestLayout(frame);
    FrInvalidate(frame);
    // The range ends at the last data row: 10 data rows give 0 to 9.
    SetBarRange(static_cast<int32_t>(DataRows()) - 1);
    // In a reversed list the bar's value is counted from the end, so it changes with the row count
    // even though the first row stays.
    if (Style(CTL_LIST_REVERSED) != 0) WriteBarValue();
}

// Removes a data row; -1 stands for the selected one and fails the assertion when nothing is
// selected. If the selected row goes, another takes its place and the parent is told.
void CCtlList::RemoveRow(int32_t row)
{
    if (row == -1) row = m_selected;
    ED_ASSERT_MSG(row >= 0 && static_cast<uint32_t>(row) < RowCount(), "list: row out of range");
    ED_ASSERT_MSG(!(Header() != 0 && row == 0), "list: the header row cannot be removed");
    const auto n = static_cast<uint32_t>(row);
    DestroyRow(n);
    if (FrIsValid(frame) == 0) return;
    m_rows.erase(m_rows.begin() + n);
    m_hoverRow = m_hoverColumn = -1;
    // The list is shorter now, so the first row may have to move back into range.
    ScrollTo(m_firstRow);
    if (m_selected > row) {
        --m_selected;
    } else if (m_selected == row) {
        int32_t next = -1;
        // The successor is chosen in three steps: the row that moved into the gap, then the
        // nearest selectable row above, then the nearest below. If none is found, next stays -1
        // and the selection ends.
        if (n < RowCount() && Selectable(n)) next = row;
        for (int32_t r = row - 1; next == -1 && r >= 0; --r)
            if (Selectable(static_cast<uint32_t>(r))) next = r;
        for (uint32_t r = n; next == -1 && r < RowCount(); ++r)
            if (Selectable(r)) next = static_cast<int32_t>(r);
        // The old index already names another row. Removing selected row 4 makes old row 5 the new
        // row 4, and without this reset Select(4) would see no change and skip the scroll and the
        // redraw.
        m_selected = -1;
        Select(next, true);
        if (FrIsValid(frame) == 0) return;
    }
    m_shownRows = 0;
    FrRequestLayout(frame);
    FrInvalidate(frame);
    SetBarRange(static_cast<int32_t>(DataRows()) - 1);
    if (Style(CTL_LIST_REVERSED) != 0) WriteBarValue();
}

// Removes the data rows from the end and keeps the header. The parent hears of each destroyed row,
// but no selection notification is sent.
void CCtlList::Clear()
{
    while (RowCount() > Header()) {
        DestroyRow(RowCount() - 1);
        if (FrIsValid(frame) == 0) return;
        // Done after the validity test, since the notification in DestroyRow may have destroyed
        // the frame and with it m_rows.
        m_rows.pop_back();
    }
    m_selected = -1;
    m_hoverRow = m_hoverColumn = -1;
    m_firstRow = 0;
    m_shownRows = 0;
    MarkAll();
    FrInvalidateSize(frame);
    FrInvalidate(frame);
    FrRequestLayout(frame);
    SetBarRange(0);
    ComputePageRows();
}

// Moves a row so that it ends up at index to. With rows A B C D, moving 1 to 3 gives A C D B.
// Cells are moved, not rebuilt, so their texts and measured sizes stay.
void CCtlList::MoveRow(int32_t from, int32_t to)
{
    ED_ASSERT_MSG(from >= 0 && static_cast<uint32_t>(from) < RowCount() && to >= 0 &&
                      static_cast<uint32_t>(to) < RowCount(),
                  "list: row out of range");
    ED_ASSERT_MSG(!(Header() != 0 && (from == 0 || to == 0)), "list: the header row cannot move");
    if (from == to) return;
    Row moved = std::move(m_rows[static_cast<uint32_t>(from)]);
    m_rows.erase(m_rows.begin() + from);
    // After the erase, to is already the final index in either direction and needs no correction.
    m_rows.insert(m_rows.begin() + to, std::move(moved));
    // The selection stays on its row: in the example above, selected row 2 (C) becomes 1. Rows
    // outside the span between from and to keep their numbers. The parent gets no notification, as
    // the same row is still selected.
    if (m_selected == from)
        m_selected = to;
    else if (from < to && m_selected > from && m_selected <= to)
        --m_selected;
    else if (to < from && m_selected >= to && m_selected < from)
        ++m_selected;
    m_hoverRow = m_hoverColumn = -1;
    m_shownRows = 0;
    FrInvalidate(frame);
}

// Finds the size a cell wants within w by h. In an owner-drawn list the parent writes it through
// the size pointer, and it stays 0 by 0 if the parent does nothing.
void CCtlList::MeasureCell(Cell* c, uint32_t row, uint32_t column, float w, float h, float* size)
{
    size[0] = size[1] = 0.0f;
    if (m_ownerDraw) {
        CtlListCellMeasure m{static_cast<int32_t>(row), static_cast<int32_t>(column), w, h, size};
        FrNotifyParent(frame, CTL_LIST_MEASURE_CELL, reinterpret_cast<uintptr_t>(&m), 0);
        return;
    }
    // A cell whose display text has not arrived is 3 high, which leaves room for the line DrawCell
    // puts there between 1 and 2.
    if (!c->hasDisplay) {
        size[1] = 3.0f;
        return;
    }
    const float font = FrGetFontHeight(frame);
    // An icon is a square of the font's height: two icons at font height 16 push the text 32 to
    // the right, and the text has that much less width to flow in.
    const float indent = static_cast<float>(c->iconCount) * font;
    const float rect[4] = {0.0f, 0.0f, std::max(w - indent, 0.0f), h};
    const uint32_t flags = (c->style & CTL_LIST_CELL_FLOW) != 0 ? kLayoutFlow : 0;
    FrMeasureText(frame, c->display.c_str(), -1, rect, flags, -1, 0, nullptr, size);
    size[0] += indent;
    // Even an empty text takes one line, so the icons fit.
    size[1] = std::max(size[1], font);
}

// Measures the cells that are not marked as measured, takes the tallest and gives its height to
// the whole row: cells of 16 and 32 both become 32. Drawing, the highlight and hit testing rely on
// this shared height.
float CCtlList::RowHeight(uint32_t row)
{
    float height = 0.0f;
    for (uint32_t col = 0; col < m_rows[row].size(); ++col) {
        Cell* const c = m_rows[row][col];
        if ((c->layoutFlags & kMeasured) == 0) {
            MeasureCell(c, row, col, ColumnWidth(col), m_cellH, c->size);
            c->layoutFlags |= kMeasured;
        }
        height = std::max(height, c->size[1]);
    }
    for (Cell* c : m_rows[row]) {
        c->size[1] = height;
        // The gap above a row counts as part of it, so the pointer does not fall between rows. Row
        // 0 has no gap of its own to cover.
        c->hit = row != 0 ? height + m_metrics.rowGap : height;
    }
    return height;
}

// Counts how many rows fit when the end of the list is in view, from the last row upwards. In an
// area 100 high, rows of 30 with a gap of 5 add up to 35, 70 and 105, so the page has 2 rows.
// ScrollTo derives the furthest first row from this.
void CCtlList::ComputePageRows()
{
    const uint32_t h = Header();
    float sum = h != 0 && RowCount() != 0 ? RowHeight(0) : 0.0f;
    uint32_t count = 0;
    for (uint32_t r = RowCount(); r-- > h;) {
        const float add = RowHeight(r) + (r == m_firstRow + h ? 0.0f : m_metrics.rowGap);
        if (sum + add > m_cellH + 0.00001f) break;
        sum += add;
        ++count;
    }
    // A row taller than the area still counts as a page, otherwise the last row could not be
    // scrolled to.
    count = std::max(count, 1u);
    if (count != m_pageRows) {
        m_pageRows = count;
        FrSendMsg(Bar(), CTL_SCROLL_MSG_SET_PAGE, m_pageRows, nullptr);
    }
}

// Counts the rows that fit from the first row on. In an area 100 high with a header of 20, rows of
// 30 and a gap of 5 reach 50, 85 and 120, so two data rows fit and m_shownRows is 3. A header that
// does not fit is left out and its space goes to the data.
void CCtlList::ComputeShownRows()
{
    const uint32_t h = Header();
    float sum = 0.0f;
    uint32_t shown = 0;
    m_headerShown = false;
    if (h != 0 && RowCount() != 0) {
        const float h0 = RowHeight(0);
        if (h0 <= m_cellH + 0.25f) {
            sum = h0;
            shown = 1;
            m_headerShown = true;
        }
    }
    for (uint32_t r = m_firstRow + h; r < RowCount(); ++r) {
        // The first data row has no gap before it; Build leaves it out in the same way, so the
        // counted and the drawn heights agree.
        const float add = RowHeight(r) + (r == m_firstRow + h ? 0.0f : m_metrics.rowGap);
        if (sum + add > m_cellH + 0.25f) break;
        sum += add;
        ++shown;
    }
    m_shownRows = shown;
}

void CCtlList::WriteBarValue()
{
    int64_t value = m_firstRow;
    // The reversed bar counts from the other end: with 20 rows and a page of 5, first row 0 gives
    // 15 and first row 15 gives 0. A reversed list has no header, so RowCount() is the number of
    // data rows.
    if (Style(CTL_LIST_REVERSED) != 0)
        value = std::max<int64_t>(0, int64_t{RowCount()} - m_pageRows - m_firstRow);
    FrSendMsg(Bar(), CTL_SCROLL_MSG_SET_VALUE, static_cast<uintptr_t>(static_cast<int32_t>(value)), nullptr);
}

// Sets the first data row, limited to the valid range, so callers may pass numbers below 0 or past
// the end. With 21 rows including a header and a page of 5, the largest first row is 15.
void CCtlList::ScrollTo(int64_t row)
{
    const int64_t top = std::max<int64_t>(0, int64_t{RowCount()} - m_pageRows - Header());
    row = std::clamp<int64_t>(row, 0, top);
    if (static_cast<uint32_t>(row) != m_firstRow) {
        m_firstRow = static_cast<uint32_t>(row);
        m_shownRows = 0;
        FrInvalidate(frame);
    }
    // Sent even when the first row did not change, which brings the bar back in line after a
    // request that was cut to the range.
    WriteBarValue();
}

// Scrolls just far enough to show the row. A row before the window becomes the first; a row after
// it becomes the last, on the assumption that as many rows fit as now.
void CCtlList::BringIntoView(uint32_t row)
{
    // With 0 shown rows the window size is not known, so nothing is scrolled.
    if (m_shownRows == 0) return;
    const uint32_t first = m_firstRow + Header();
    const uint32_t shownData = m_shownRows - (m_headerShown ? 1u : 0u);
    if (row >= first && row < first + shownData) return;
    if (row < first)
        ScrollTo(int64_t{row} - Header());
    else
        ScrollTo(int64_t{row} + 1 - int64_t{shownData} - Header());
}

// Brings the cell area, page, bar and first row in line with a new client size. Build depends on
// it, as it asserts that its height matches the one worked out here.
void CCtlList::Size(const FrClientSizeMsg* msg)
{
    const float W = msg->width, H = msg->height;
    bool redraw = false;
    if (W != m_lastW || H != m_lastH) {
        MarkAll();
        redraw = true;
        m_lastW = W;
        m_lastH = H;
    }
    Metrics();
    if (FrIsValid(frame) == 0) return;
    const float* const in = m_metrics.insets;
    const float oldW = m_cellW, oldH = m_cellH;
    m_cellW = W - (static_cast<float>(Columns()) * m_metrics.columnGap + in[0] + in[2]);
    m_cellH = H - (in[3] + in[1]);
    // Must come before the bar is asked: it sends the bar the page size by which scrolling is
    // judged.
    ComputePageRows();
    const HFrame bar = Bar();
    const bool shown = Style(CTL_LIST_BAR_ALWAYS) != 0 || CtlScrollCanScroll(bar);
    FrShow(bar, shown ? 1 : 0);
    if (shown) {
        const float available[2] = {W, H};
        float size[2] = {0.0f, 0.0f};
        FrMeasure(bar, available, size);
        // The bar takes its own width and a quarter of the font height as a margin.
        m_barRoom = size[0] + 0.25f * FrGetFontHeight(frame);
        m_cellW -= m_barRoom;
        ComputePageRows();
    } else {
        m_barRoom = 0.0f;
    }
    // Compared after the bar's room is taken off, so a bar that appears or goes away also counts
    // as a change. Heights measured for another width no longer hold, as flowed text may break
    // differently.
    if (m_cellW != oldW || m_cellH != oldH) {
        MarkAll();
        redraw = true;
    }
    // The page size may have changed and with it the largest first row.
    ScrollTo(m_firstRow);
    if (redraw) FrInvalidate(frame);
}

// Answers with the space for as many rows, from row 0 on, as fit the offered height, and with the
// width of the widest of them. Sizes go to a local array, because the offered width differs from
// the current one and must not overwrite the cells' measured sizes.
void CCtlList::Measure(FrMeasureMsg* msg)
{
    Metrics();
    const float* const in = m_metrics.insets;
    const float gaps = static_cast<float>(Columns() - 1) * m_metrics.columnGap;
    const float offeredW = msg->width - in[0] - in[2] - gaps;
    const float offeredH = msg->height - in[1] - in[3];
    float widest = 0.0f, total = 0.0f;
    for (uint32_t r = 0; r < RowCount(); ++r) {
        float width = 0.0f, height = 0.0f;
        for (uint32_t col = 0; col < m_rows[r].size(); ++col) {
            float size[2];
            MeasureCell(m_rows[r][col], r, col, offeredW * m_fractions[col], offeredH, size);
            width += size[0];
            height = std::max(height, size[1]);
        }
        if (r != m_firstRow + Header()) height += m_metrics.rowGap;
        if (total + height > offeredH + 0.00001f) break;
        total += height;
        widest = std::max(widest, width);
    }
    msg->size[0] = widest + in[0] + in[2] + gaps;
    msg->size[1] = total + in[1] + in[3];
}

// Draws a cell's contents as if its corner were at 0, 0; LayoutRow then moves the collected models
// into place. Models must therefore end up in c->models, or they would be neither moved nor
// released.
void CCtlList::DrawCell(Cell* c, uint32_t row, uint32_t column, float w, float h)
{
    const float rect[4] = {0.0f, 0.0f, w, h};
    if (m_ownerDraw) {
        // Passes the address of the cell's model array, so that the models of an owner-drawn cell
        // can be moved and released like the list's own.
        CtlListCellDraw d{static_cast<int32_t>(row), static_cast<int32_t>(column), {0.0f, 0.0f, w, h},
                          {c->pos[0], c->pos[1]}, &c->models};
        FrNotifyParent(frame, CTL_LIST_DRAW_CELL, reinterpret_cast<uintptr_t>(&d), 0);
        return;
    }
    // A thin black line stands in for a text that has not arrived.
    if (!c->hasDisplay) {
        const uint32_t black = 0xFF000000;
        const HGrMaterial material = GrBuildSolidMaterialEx(&black, 0x3E0, 0);
        const float line[4] = {0.0f, 1.0f, w, 2.0f};
        const float uvSize[2] = {1.0f, 1.0f};
        const float uvOrigin[2] = {0.0f, 0.0f};
        HGrModel model = nullptr;
        FrAddImage(frame, line, material, uvSize, uvOrigin, kTextLayer, &model);
        HandleCloseSafe(material);
        if (model != nullptr) ArrayAppend(&c->models, sizeof(HGrModel), &model, 1);
        return;
    }
    const float font = FrGetFontHeight(frame);
    const float indent = static_cast<float>(c->iconCount) * font;
    const float textRect[4] = {indent, rect[1], w, h};
    const uint32_t flags = (c->style & CTL_LIST_CELL_FLOW) != 0 ? kLayoutFlow : 0;
    // A cell with a colour of its own is drawn directly. Others go through a message to the list's
    // own frame, so a procedure above can draw selected, normal and inert text its own way;
    // without one, OnMessage draws it.
    if ((c->flags & CTL_LIST_CELL_COLOUR) != 0) {
        FrAddText(frame, c->display.c_str(), -1, textRect, flags, static_cast<int32_t>(c->textStyle), 0, c->colour,
                  nullptr, &c->models, kTextLayer);
    } else {
        const uint32_t id = static_cast<int32_t>(row) == m_selected ? CTL_LIST_MSG_TEXT_SELECTED
                            : Selectable(row)                          ? CTL_LIST_MSG_TEXT
                                                                       : CTL_LIST_MSG_TEXT_INERT;
        FrSendTextMsg(frame, id, c->display.c_str(), -1, textRect, flags, 0, 0, nullptr, &c->models);
        if (FrIsValid(frame) == 0) return;
    }
    // Icons side by side from the left, level with the first line.
    for (uint32_t i = 0; i < c->iconCount && m_images != nullptr; ++i) {
        const float x = static_cast<float>(i) * font;
        // Stops at the first icon that would cross the right edge: at width 40 and font height 16,
        // icons at 0 and 16 are drawn and a third, ending at 48, is not.
        if (x + font > w) break;
        const float icon[4] = {x, h - font, x + font, h};
        HGrModel model = nullptr;
        FrAddImageListItem(frame, icon, m_images, c->icons[i], kTextLayer, &model);
        if (model != nullptr) ArrayAppend(&c->models, sizeof(HGrModel), &model, 1);
    }
}

// Places and draws one row. offset is the distance from the start of the list, and y grows
// upwards: with a cell area 100 high, a height of 20 and a bottom inset of 5, offset 0 gives y =
// 85. A reversed list starts at the bottom, so the same row gets y = 5.
void CCtlList::LayoutRow(uint32_t row, float offset, float height)
{
    float x = m_metrics.insets[0] + (Style(CTL_LIST_BAR_LOW) != 0 ? m_barRoom : 0.0f);
    const float y = Style(CTL_LIST_REVERSED) != 0 ? offset + m_metrics.insets[1]
                                                  : m_cellH - offset - height + m_metrics.insets[1];
    for (uint32_t col = 0; col < m_rows[row].size(); ++col) {
        Cell* const c = m_rows[row][col];
        // The snapped position is the one stored, so drawing, highlight and hit testing use the
        // same corner.
        c->pos[0] = FrSnapToPixel(x);
        c->pos[1] = FrSnapToPixel(y);
        // The models of the previous build must go first, as DrawCell appends to the array.
        CellReleaseModels(c);
        DrawCell(c, row, col, ColumnWidth(col), height);
        if (FrIsValid(frame) == 0) return;
        GrTransIdentity(GR_STACK_MODEL);
        // DrawCell works from 0, 0, so the cell's corner is the whole translation.
        GrTransTranslate(GR_STACK_MODEL, Vec3{c->pos[0], c->pos[1], 0.0f});
        const auto* const models = static_cast<const HGrModel*>(c->models.data);
        for (uint32_t i = 0; i < c->models.count; ++i) GrModelSetTransform(models[i], 0);
        x += ColumnWidth(col) + m_metrics.columnGap;
    }
}

// Lays out and draws the rows in view. Metrics are asked for again, and the assertion below
// catches insets that changed without a new Size call.
void CCtlList::Build(const FrBuildRecord* build)
{
    Metrics();
    if (FrIsValid(frame) == 0) return;
    const float* const in = m_metrics.insets;
    ED_ASSERT_MSG(std::fabs(build->height - (m_cellH + in[1] + in[3])) < 0.001f, "list: build height changed");
    ComputeShownRows();
    const uint32_t h = Header();
    const uint32_t first = m_firstRow + h;
    const uint32_t shownData = m_shownRows - (m_headerShown ? 1u : 0u);
    // Rows outside the window keep no models. Those inside are released one by one in LayoutRow.
    for (uint32_t r = h; r < RowCount(); ++r)
        if (r < first || r >= first + shownData)
            for (Cell* c : m_rows[r]) CellReleaseModels(c);
    float offset = 0.0f;
    if (m_headerShown) {
        const float height = RowHeight(0);
        LayoutRow(0, 0.0f, height);
        if (FrIsValid(frame) == 0) return;
        offset = height;
    }
    for (uint32_t i = 0; i < shownData; ++i) {
        if (i != 0) offset += m_metrics.rowGap;
        const float height = RowHeight(first + i);
        LayoutRow(first + i, offset, height);
        if (FrIsValid(frame) == 0) return;
        offset += height;
    }
    // The highlight is drawn only for a selected row in view, since other rows have no current
    // position. It spans the full cell width, starting at the first column.
    if (m_selected >= 0 && static_cast<uint32_t>(m_selected) >= first &&
        static_cast<uint32_t>(m_selected) < first + shownData && !m_rows[m_selected].empty()) {
        const Cell* const c = m_rows[m_selected][0];
        const float rect[4] = {c->pos[0], c->pos[1], c->pos[0] + m_cellW, c->pos[1] + c->size[1]};
        FrDrawElement(frame, 1, 0, rect, kHighlightLayer, nullptr);
    }
}

// Finds the cell at a frame point from the positions stored by the last build. Points between
// columns belong to no cell; row and column are then both -1.
bool CCtlList::HitTest(float x, float y, int32_t* row, int32_t* column)
{
    *row = *column = -1;
    const uint32_t h = Header();
    const uint32_t first = m_firstRow + h;
    const uint32_t shownData = m_shownRows - (m_headerShown ? 1u : 0u);
    // A window that reaches past the rows means the counts are inconsistent. The log names the
    // list by the child ids from its frame up to the root.
    if (first + shownData > RowCount()) {
        std::string ids;
        for (HFrame f = frame; f != 0; f = FrGetParent(f)) ids += "," + std::to_string(FrGetChildId(f));
        LogMsg(LOG_LEVEL_ERROR, "Field out of bounds %s", ids.c_str());
        ED_ASSERT_MSG(false, "Field out of bounds");
        return false;
    }
    auto tryRow = [&](uint32_t r) {
        for (uint32_t col = 0; col < m_rows[r].size(); ++col) {
            const Cell* const c = m_rows[r][col];
            // The far edges are excluded, so a point on the border of two cells belongs to one of
            // them.
            if (x >= c->pos[0] && x < c->pos[0] + ColumnWidth(col) && y >= c->pos[1] && y < c->pos[1] + c->hit) {
                *row = static_cast<int32_t>(r);
                *column = static_cast<int32_t>(col);
                return true;
            }
        }
        return false;
    };
    if (m_headerShown && tryRow(0)) return true;
    for (uint32_t i = 0; i < shownData; ++i)
        if (tryRow(first + i)) return true;
    return false;
}

// Changes the selection; -1 ends it, and so does a row that cannot be selected. With notify the
// parent is told even if the selection stays the same, but under the no-selection style nothing
// happens at all.
void CCtlList::Select(int32_t row, bool notify)
{
    if (Style(CTL_LIST_NO_SELECTION) != 0) return;
    ED_ASSERT_MSG(row == -1 || (row >= 0 && static_cast<uint32_t>(row) < RowCount()), "list: row out of range");
    if (row != m_selected) {
        // The old and the new row are measured again, since selected text is drawn through a
        // message of its own.
        if (m_selected >= 0) MarkRow(static_cast<uint32_t>(m_selected));
        if (row >= 0 && !Selectable(static_cast<uint32_t>(row))) row = -1;
        m_selected = row;
        if (row >= 0) {
            BringIntoView(static_cast<uint32_t>(row));
            MarkRow(static_cast<uint32_t>(row));
        }
        FrInvalidate(frame);
    }
    // Comes last, because the parent may destroy the frame in reply. No selection is sent as
    // 0xFFFFFFFF.
    if (notify) FrNotifyParent(frame, CTL_LIST_SELECTION, static_cast<uint32_t>(m_selected), 0);
}

// Codes 28 and 30 go to the next selectable row, 29 and 31 to the previous one: from row 2 with
// row 3 inert, the next is row 4. Without a selection the search starts at the first data row or
// at the last row. If no row is found, the current one is kept and still reported.
void CCtlList::Key(const FrKeyRecord* key)
{
    const int64_t start = Header();
    int32_t row = m_selected;
    if (key->code == 28 || key->code == 30) {
        for (int64_t r = m_selected >= 0 ? int64_t{m_selected} + 1 : start; r < RowCount(); ++r)
            if (Selectable(static_cast<uint32_t>(r))) {
                row = static_cast<int32_t>(r);
                break;
            }
    } else if (key->code == 29 || key->code == 31) {
        for (int64_t r = m_selected >= 0 ? int64_t{m_selected} - 1 : int64_t{RowCount()} - 1; r >= start; --r)
            if (Selectable(static_cast<uint32_t>(r))) {
                row = static_cast<int32_t>(r);
                break;
            }
    }
    Select(row, true);
}

void CCtlList::ToParent(float x, float y, float* out) const
{
    const float point[2] = {x, y};
    FrMapPoint(frame, point, FrGetParent(frame), out);
}

void CCtlList::Press(const FrMouseRecord* mouse)
{
    int32_t row, column;
    if (!HitTest(mouse->x, mouse->y, &row, &column)) return;
    const Cell* const c = m_rows[row][column];
    if ((c->style & CTL_LIST_CELL_INERT) != 0) return;
    // Copied before Select, because the parent may remove or replace this very cell in reply; c
    // must not be used after that call.
    const float pos[2] = {c->pos[0], c->pos[1]};
    const uint32_t value = c->value;
    const float width = c->size[0], height = c->size[1];
    Select(row, true);
    if (FrIsValid(frame) == 0) return;
    float p[2];
    // The parent gets the point in its own coordinates; the click record also carries it relative
    // to the cell's corner.
    ToParent(mouse->x, mouse->y, p);
    if (mouse->button == 0 && mouse->doubleClick != 0) {
        const CtlListCellPoint point{row, column, p[0], p[1]};
        FrNotifyParent(frame, CTL_LIST_DOUBLE_CLICK, reinterpret_cast<uintptr_t>(&point), 0);
    } else if (mouse->captured == 1) {
        CtlListClick click{row,   column,         value, p[0],          p[1],          mouse->x - pos[0],
                           mouse->y - pos[1], width, height, mouse->captured, mouse->modifiers};
        FrNotifyParent(frame, CTL_LIST_CLICK, reinterpret_cast<uintptr_t>(&click), 0);
    }
}

// Reports the cell under the pointer when it changes: first the old one is left, then the new one
// is entered. With inside false the new cell is none.
void CCtlList::Hover(float x, float y, bool inside)
{
    int32_t row = -1, column = -1;
    if (inside) HitTest(x, y, &row, &column);
    if (row == m_hoverRow && column == m_hoverColumn) return;
    auto raise = [&](int32_t r, int32_t col, uint32_t code) {
        // Skips the -1 that stands for no cell, and indexes that no longer exist because the
        // parent changed the rows while handling the leave.
        if (r < 0 || static_cast<uint32_t>(r) >= RowCount() || static_cast<uint32_t>(col) >= m_rows[r].size()) return;
        const Cell* const c = m_rows[r][col];
        float p[2];
        ToParent(x, y, p);
        CtlListHover hover{r, col, c->value, p[0], p[1], x - c->pos[0], y - c->pos[1]};
        FrNotifyParent(frame, code, reinterpret_cast<uintptr_t>(&hover), 0);
    };
    const int32_t oldRow = m_hoverRow, oldColumn = m_hoverColumn;
    // Stored before the notifications, so a hover event raised while the parent handles them
    // compares with the new cell.
    m_hoverRow = row;
    m_hoverColumn = column;
    raise(oldRow, oldColumn, CTL_LIST_HOVER_LEAVE);
    if (FrIsValid(frame) == 0) return;
    raise(row, column, CTL_LIST_HOVER_ENTER);
}

// Passes a release on to the parent for the given row, or the selected one for -1, with the point
// in the parent's coordinates. A row that does not exist is ignored.
void CCtlList::RowEvent(const CtlListRowEvent* ev, uint32_t code)
{
    const int32_t row = ev->row == -1 ? m_selected : ev->row;
    if (row < 0 || static_cast<uint32_t>(row) >= RowCount()) return;
    CtlListRowEvent mapped{row, 0, 0.0f, 0.0f};
    float p[2];
    ToParent(ev->x, ev->y, p);
    mapped.x = p[0];
    mapped.y = p[1];
    FrNotifyParent(frame, code, reinterpret_cast<uintptr_t>(&mapped), 0);
}

// Reports a drag with the row under the pointer. Outside the rows the notification is still sent,
// with row -1 and zero value and cell position.
void CCtlList::Drag(const FrDragRecord* drag, uint32_t code)
{
    int32_t row = -1, column = -1;
    HitTest(drag->x, drag->y, &row, &column);
    float p[2];
    ToParent(drag->x, drag->y, p);
    CtlListDrag d{row, 0, p[0], p[1], 0.0f, 0.0f, drag};
    if (row >= 0 && !m_rows[row].empty()) {
        // The first cell stands for the row whichever column was hit, so the value and the
        // relative position are the same across the columns.
        const Cell* const c = m_rows[row][0];
        d.value = c->value;
        d.cellX = drag->x - c->pos[0];
        d.cellY = drag->y - c->pos[1];
    }
    FrNotifyParent(frame, code, reinterpret_cast<uintptr_t>(&d), 0);
}

// Turns the bar's events into a new first row. In a reversed list the bar runs the other way, so
// every step changes sign.
void CCtlList::BarNotify(const FrNotifyRecord* n)
{
    const int64_t s = Style(CTL_LIST_REVERSED) != 0 ? -1 : 1;
    const int64_t first = m_firstRow;
    const int64_t shown = m_shownRows;
    switch (n->code) {
    case CTL_SCROLL_LINE_MAX: ScrollTo(first + s); break;
    case CTL_SCROLL_LINE_ZERO: ScrollTo(first - s); break;
    // One row less than shown is skipped: without a header, first row 10 and 5 shown rows lead to
    // 14, so the former last row is now the first.
    case CTL_SCROLL_PAGE_MAX: ScrollTo(first + s * (shown - 1)); break;
    // Paging back moves as far as paging forward: the row that was first stays in view.
    case CTL_SCROLL_PAGE_ZERO: ScrollTo(first - s * (shown - 1)); break;
    case CTL_SCROLL_VALUE: {
        const int64_t value = static_cast<int32_t>(n->arg);
        // Maps a reversed bar value back to a row: 20 rows, 5 shown and value 3 give 12. The page
        // size in WriteBarValue plays the part of the shown count here.
        ScrollTo(s > 0 ? value : int64_t{RowCount()} - shown - value);
        break;
    }
    default: break;
    }
}

// Stores an arrived display text in the cell that waits for its key. An answer for a cell that is
// gone or has since made a newer request matches nothing and is dropped.
void CCtlList::TextReady(const FrTextReadyMsg* msg)
{
    for (Row& row : m_rows)
        for (Cell* c : row)
            if (!c->text.empty() && c->key == msg->key) {
                ED_ASSERT_MSG(!c->hasDisplay, "list: a display text arrived twice");
                c->display = msg->text != nullptr ? msg->text : u"";
                c->hasDisplay = true;
                // The cell was measured without its text and has to be measured again.
                c->layoutFlags = 0;
                FrRequestLayout(frame);
                FrInvalidate(frame);
                return;
            }
}

void CCtlList::TextSetChanged()
{
    for (Row& row : m_rows)
        for (Cell* c : row)
            if (!c->text.empty()) {
                c->display.clear();
                c->hasDisplay = false;
                c->layoutFlags &= ~3u;
                RequestText(c);
                if (FrIsValid(frame) == 0) return;
            }
    FrRequestLayout(frame);
    FrInvalidate(frame);
}

// Marks cells for measuring again; -1 means every row or every column. In a list with one column,
// any column other than -1 is taken as 0.
void CCtlList::Refresh(const CtlListPair* cell)
{
    const int32_t row = cell->a;
    const int32_t column = Columns() == 1 && cell->b != -1 ? 0 : cell->b;
    ED_ASSERT_MSG(row >= -1 && row < static_cast<int32_t>(RowCount()), "list: row out of range");
    ED_ASSERT_MSG(column >= -1 && column < static_cast<int32_t>(Columns()), "list: column out of range");
    for (uint32_t r = 0; r < RowCount(); ++r) {
        if (row != -1 && static_cast<uint32_t>(row) != r) continue;
        for (uint32_t col = 0; col < m_rows[r].size(); ++col)
            if (column == -1 || static_cast<uint32_t>(column) == col) m_rows[r][col]->layoutFlags &= ~3u;
    }
    FrRequestLayout(frame);
    FrInvalidate(frame);
}

// Returns the first data row whose cell in the given column agrees in all flagged fields, or -1.
// With no flags the first row that has a cell matches. The header is not searched.
int32_t CCtlList::Find(const CtlListCell* p)
{
    const uint32_t column = Columns() == 1 ? 0 : static_cast<uint32_t>(p->column);
    ED_ASSERT_MSG(column < Columns(), "list: column out of range");
    for (uint32_t r = Header(); r < RowCount(); ++r) {
        const Cell* const c = CellAt(r, column);
        if (c == nullptr) continue;
        // Compares the encoded text, not the display text, yet a cell whose display text has not
        // arrived is passed over.
        if ((p->flags & CTL_LIST_CELL_TEXT) != 0 &&
            (!c->hasDisplay || p->text == nullptr || c->text != std::u16string_view(p->text)))
            continue;
        if ((p->flags & CTL_LIST_CELL_STYLE) != 0 && c->style != p->style) continue;
        // The pattern need only match the start of the cell's icons: two given icons match a cell
        // with three. The blob is compared the same way.
        if ((p->flags & CTL_LIST_CELL_ICONS) != 0 &&
            (p->iconCount > c->iconCount ||
             (p->iconCount != 0 && std::memcmp(c->icons, p->icons, sizeof(uint32_t) * p->iconCount) != 0)))
            continue;
        if ((p->flags & CTL_LIST_CELL_BLOB) != 0 &&
            (p->blobSize > c->blobSize || (p->blobSize != 0 && std::memcmp(c->blob, p->blob, p->blobSize) != 0)))
            continue;
        if ((p->flags & CTL_LIST_CELL_VALUE) != 0 && c->value != p->value) continue;
        if ((p->flags & CTL_LIST_CELL_COLOUR) != 0 && (c->colour != p->colour || c->textStyle != p->textStyle))
            continue;
        return static_cast<int32_t>(r);
    }
    return -1;
}

// Copies the flagged fields into the caller's record and buffers. A row of -1 means the selected
// one; a cell that does not exist is reported by setting row to -1.
void CCtlList::CopyOut(CtlListCell* r)
{
    if (r->flags == 0) return;
    const int32_t row = r->row == -1 ? m_selected : r->row;
    if (row < 0 || static_cast<uint32_t>(row) >= RowCount()) {
        r->row = -1;
        return;
    }
    const uint32_t column = Columns() == 1 ? 0 : static_cast<uint32_t>(r->column);
    const Cell* const c = column < Columns() ? CellAt(static_cast<uint32_t>(row), column) : nullptr;
    if (c == nullptr) {
        r->row = -1;
        return;
    }
    if ((r->flags & CTL_LIST_CELL_TEXT) != 0 && r->text != nullptr && r->textCapacity != 0) {
        // One place is kept for the terminating zero: a capacity of 8 takes 7 characters of a
        // longer text. What is copied is the display text, not the encoded one.
        const size_t n = std::min<size_t>(c->display.size(), r->textCapacity - 1);
        std::memcpy(r->text, c->display.data(), n * sizeof(char16_t));
        r->text[n] = 0;
    }
    if ((r->flags & CTL_LIST_CELL_STYLE) != 0) r->style = c->style;
    if ((r->flags & CTL_LIST_CELL_ICONS) != 0) {
        const uint32_t n = std::min(r->iconCount, c->iconCount);
        if (n != 0 && r->icons != nullptr) std::memcpy(r->icons, c->icons, sizeof(uint32_t) * n);
        // The count goes in as the buffer's capacity and comes back as the number copied.
        r->iconCount = r->icons != nullptr ? n : 0;
    }
    if ((r->flags & CTL_LIST_CELL_BLOB) != 0) {
        const uint32_t n = std::min(r->blobSize, c->blobSize);
        if (n != 0 && r->blob != nullptr) std::memcpy(r->blob, c->blob, n);
        r->blobSize = r->blob != nullptr ? n : 0;
    }
    if ((r->flags & CTL_LIST_CELL_VALUE) != 0) r->value = c->value;
    if ((r->flags & CTL_LIST_CELL_COLOUR) != 0) {
        r->colour = c->colour;
        r->textStyle = c->textStyle;
    }
}

// Overwrites the flagged fields of an existing cell. Icons and blob lie in the cell's fixed memory
// block, so they may shrink but not grow; the limit is the present count, so a cell that has
// shrunk does not take its former length again.
void CCtlList::Replace(const CtlListCell* r)
{
    if (r->flags == 0) return;
    ED_ASSERT_MSG(r->row >= 0 && static_cast<uint32_t>(r->row) < RowCount(), "list: row out of range");
    const uint32_t column = Columns() == 1 ? 0 : static_cast<uint32_t>(r->column);
    Cell* const c = column < Columns() ? CellAt(static_cast<uint32_t>(r->row), column) : nullptr;
    ED_ASSERT_MSG(c != nullptr, "list: cell out of range");
    if ((r->flags & CTL_LIST_CELL_ICONS) != 0)
        ED_ASSERT_MSG(r->iconCount <= c->iconCount && (r->iconCount == 0 || r->icons != nullptr),
                      "list: icons too long or missing");
    if ((r->flags & CTL_LIST_CELL_BLOB) != 0)
        ED_ASSERT_MSG(r->blobSize <= c->blobSize && (r->blobSize == 0 || r->blob != nullptr),
                      "list: blob too long or missing");
    // The flags are replaced, not joined: a record without the colour flag sends DrawCell back to
    // the text messages, although the old colour is still stored.
    c->flags = r->flags;
    if ((r->flags & CTL_LIST_CELL_STYLE) != 0) c->style = r->style;
    if ((r->flags & CTL_LIST_CELL_ICONS) != 0) {
        if (r->iconCount != 0) std::memcpy(c->icons, r->icons, sizeof(uint32_t) * r->iconCount);
        c->iconCount = r->iconCount;
    }
    if ((r->flags & CTL_LIST_CELL_BLOB) != 0) {
        if (r->blobSize != 0) std::memcpy(c->blob, r->blob, r->blobSize);
        c->blobSize = r->blobSize;
    }
    if ((r->flags & CTL_LIST_CELL_VALUE) != 0) c->value = r->value;
    if ((r->flags & CTL_LIST_CELL_COLOUR) != 0) {
        c->colour = r->colour;
        c->textStyle = r->textStyle;
    }
    c->layoutFlags &= ~3u;
    if ((r->flags & CTL_LIST_CELL_TEXT) != 0 && r->text != nullptr) {
        c->text = r->text;
        // The old display text must go before the new request, since TextReady asserts that the
        // cell has none.
        c->display.clear();
        c->hasDisplay = false;
        RequestText(c);
        if (FrIsValid(frame) == 0) return;
        FrRequestLayout(frame);
    }
    FrInvalidate(frame);
}

// Returning true ends a message here with *result; false sends it on to the base procedure. The
// list's own messages end here, and so does the measure, whose answer is complete.
bool CCtlList::OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
{
    *result = 0;
    switch (record->message) {
    case FR_MSG_CREATED:
        Metrics();
        if (m_metrics.barProc != nullptr && FrIsValid(frame) != 0) FrAddProc(Bar(), m_metrics.barProc, 0);
        return false;
    case FR_MSG_BUILD: Build(reinterpret_cast<const FrBuildRecord*>(arg)); return false;
    case FR_MSG_KEY_DOWN: Key(reinterpret_cast<const FrKeyRecord*>(arg)); return false;
    case FR_MSG_MOUSE_DOWN: Press(reinterpret_cast<const FrMouseRecord*>(arg)); return false;
    case FR_MSG_MOUSE_OVER:
        // Only leaving matters here; entering is noticed by the mouse move that carries a
        // position.
        if (arg == 0) Hover(0.0f, 0.0f, false);
        return false;
    case FR_MSG_DRAG_END: Drag(reinterpret_cast<const FrDragRecord*>(arg), CTL_LIST_DRAG_END); return false;
    case FR_MSG_DRAG_MOVE: Drag(reinterpret_cast<const FrDragRecord*>(arg), CTL_LIST_DRAG_MOVE); return false;
    case FR_MSG_DROP: Drag(reinterpret_cast<const FrDragRecord*>(arg), CTL_LIST_DROP); return false;
    case FR_MSG_DRAG_OVER: Drag(reinterpret_cast<const FrDragRecord*>(arg), CTL_LIST_DRAG_OVER); return false;
    case FR_MSG_MOUSE_MOVE: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // While the mouse is captured, the hovered cell stays as it is.
        if (mouse->captured == 0) Hover(mouse->x, mouse->y, true);
        return false;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // A release is sent to the list's own frame first, so a procedure above can take it before
        // RowEvent tells the parent. It concerns the selected row, not the one under the pointer.
        if (m_selected >= 0 && (mouse->button == 0 || mouse->button == 2)) {
            const CtlListRowEvent ev{m_selected, 0, mouse->x, mouse->y};
            FrSendMsg(frame, mouse->button == 0 ? CTL_LIST_MSG_LEFT_RELEASE : CTL_LIST_MSG_RIGHT_RELEASE,
                      reinterpret_cast<uintptr_t>(&ev), nullptr);
        }
        return false;
    }
    case FR_MSG_WHEEL: {
        const auto* const mouse = reinterpret_cast<const FrMouseRecord*>(arg);
        // The button field holds the signed wheel movement here. Its sign alone counts, so each
        // message scrolls one row; a positive one goes towards lower row numbers, or higher ones
        // in a reversed list.
        int64_t step = static_cast<int32_t>(mouse->button) > 0 ? -1 : 1;
        if (Style(CTL_LIST_REVERSED) != 0) step = -step;
        ScrollTo(int64_t{m_firstRow} + step);
        return false;
    }
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->frame == Bar()) BarNotify(n);
        return false;
    }
    case FR_MSG_CLIENT_SIZE: Size(reinterpret_cast<const FrClientSizeMsg*>(arg)); return false;
    case FR_MSG_MEASURE: Measure(reinterpret_cast<FrMeasureMsg*>(arg)); return true;
    case FR_MSG_FONT:
        MarkAll();
        FrInvalidateSize(frame);
        FrInvalidate(frame);
        FrRequestLayout(frame);
        return false;
    case FR_MSG_TEXT_READY: TextReady(reinterpret_cast<const FrTextReadyMsg*>(arg)); return false;
    case FR_MSG_TEXT_SET: TextSetChanged(); return false;
    case CTL_LIST_MSG_ADD: AddRow(reinterpret_cast<const CtlListCell*>(arg)); return true;
    case CTL_LIST_MSG_CLEAR: Clear(); return true;
    case CTL_LIST_MSG_REMOVE: RemoveRow(static_cast<int32_t>(arg)); return true;
    case CTL_LIST_MSG_REFRESH: Refresh(reinterpret_cast<const CtlListPair*>(arg)); return true;
    case CTL_LIST_MSG_FIND: {
        auto* const pattern = reinterpret_cast<CtlListCell*>(arg);
        // The row found is written into the pattern as well as returned.
        pattern->row = Find(pattern);
        *result = static_cast<uint32_t>(pattern->row);
        return true;
    }
    case CTL_LIST_MSG_HIT: {
        auto* const hit = reinterpret_cast<CtlListHit*>(arg);
        HitTest(hit->x, hit->y, &hit->row, &hit->column);
        return true;
    }
    case CTL_LIST_MSG_GET_CELL: CopyOut(reinterpret_cast<CtlListCell*>(arg)); return true;
    case CTL_LIST_MSG_ROW_COUNT:
        *result = RowCount();
        if (out != nullptr) *static_cast<uint32_t*>(out) = *result;
        return true;
    case CTL_LIST_MSG_FIRST_ROW:
        *result = m_firstRow;
        if (out != nullptr) *static_cast<uint32_t*>(out) = *result;
        return true;
    case CTL_LIST_MSG_SELECTED:
        *result = static_cast<uint32_t>(m_selected);
        if (out != nullptr) *static_cast<int32_t*>(out) = m_selected;
        return true;
    case CTL_LIST_MSG_LEFT_RELEASE:
        RowEvent(reinterpret_cast<const CtlListRowEvent*>(arg), CTL_LIST_LEFT_RELEASE);
        return true;
    case CTL_LIST_MSG_RIGHT_RELEASE:
        RowEvent(reinterpret_cast<const CtlListRowEvent*>(arg), CTL_LIST_RIGHT_RELEASE);
        return true;
    case CTL_LIST_MSG_MOVE: {
        const auto* const pair = reinterpret_cast<const CtlListPair*>(arg);
        MoveRow(pair->a, pair->b);
        return true;
    }
    case CTL_LIST_MSG_IMAGES:
        if (m_images != nullptr) HandleClose(m_images);
        m_images = arg != 0 ? HandleDuplicate(reinterpret_cast<HFrameImageList>(arg)) : nullptr;
        MarkAll();
        FrInvalidate(frame);
        return true;
    case CTL_LIST_MSG_SET_CELL: Replace(reinterpret_cast<const CtlListCell*>(arg)); return true;
    case CTL_LIST_MSG_SCROLL_TO: {
        const auto row = static_cast<int32_t>(arg);
        // The number counts data rows, as m_firstRow does; ScrollTo then limits it to the last
        // page.
        ED_ASSERT_MSG(row >= 0 && static_cast<uint32_t>(row) < RowCount(), "list: row out of range");
        ScrollTo(row);
        return true;
    }
    case CTL_LIST_MSG_BAR_PROC: FrAddProc(Bar(), reinterpret_cast<FrProc>(arg), 0); return true;
    // A selection set by message is not reported back to the parent.
    case CTL_LIST_MSG_SELECT: Select(static_cast<int32_t>(arg), false); return true;
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_INERT:
    case CTL_LIST_MSG_TEXT_SELECTED: {
        const auto* const t = reinterpret_cast<const FrTextRecord*>(arg);
        // The default for the texts DrawCell sends: all three kinds are drawn alike unless a
        // procedure above answers first. The models go into the array named in the record, which
        // is the cell's own.
        FrAddText(frame, t->text, t->count, t->rect, t->layoutFlags, -1, t->effectFlags, 0, t->info, t->models,
                  kTextLayer);
        return true;
    }
    default: return false;
    }
}

} // namespace

uint32_t CtlListProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CCtlList>::Proc(record, arg, out);
}
