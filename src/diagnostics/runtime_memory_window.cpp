// Sample ordering, duplicate marking, size texts and the window's rows.
#include "diagnostics/runtime_memory_window.h"

#include <fmt/format.h>

#include "diagnostics/number_format.h"
#include "engine/gui/gui.h"
#include "engine/wall_clock.h"

namespace moon::diagnostics {

using engine::Gui;

// Orders and marks the objects a sample collected, and draws them as a table below the button that
// takes the sample. The button leads through takeSampleNow to the template's TakeSample, which
// clears the old list and totals, collects new samples and ends in finishSample. That stamps the
// time, and sampled() compares the stamp with minimumDate() to choose between the hint and the
// table. The duplicate counters must be zero before finishSample, because it only adds to them.
std::string RuntimeMemoryInformationBase::GetSizeString(int64_t size) {
    if (size < 1024) return fmt::format("{0} Bytes", size);
    if (size < 1048576) return fmt::format("{0} KB", fixed(float(size) / 1024.0f, 2));
    if (size < 1073741824) return fmt::format("{0} MB", fixed(float(size) / 1048576.0f, 2));
    if (size < 1099511627776) return fmt::format("{0} GB", fixed(float(size) / 1073741824.0f, 2));
    return fmt::format("{0} TB", fixed(float(size) / 1099511627776.0f, 2));
}

// cultureCompare returns 0 only for identical text, so samples equal in size, type and name end up
// side by side, which finishSample relies on. Equal samples give false both ways, as the sort
// requires.
bool RuntimeMemoryInformationBase::SampleComparer(const Sample& a, const Sample& b) {
    if (a.Size() != b.Size()) return a.Size() > b.Size();
    if (int c = cultureCompare(a.Type(), b.Type()); c != 0) return c < 0;
    return cultureCompare(a.Name(), b.Name()) < 0;
}

std::tm RuntimeMemoryInformationBase::minimumDate() {
    std::tm t{};
    // tm_year counts from 1900, so year 1 is -1899. Month 0 is already January, but days start at
    // 1 and need setting.
    t.tm_year = 1 - 1900;
    t.tm_mday = 1;
    return t;
}

bool RuntimeMemoryInformationBase::sampled() const {
    const std::tm min = minimumDate();
    // Compares only date and time fields; the weekday, day of the year and daylight saving flag
    // play no part.
    return !(m_SampleTime.tm_year == min.tm_year && m_SampleTime.tm_mon == min.tm_mon &&
             m_SampleTime.tm_mday == min.tm_mday && m_SampleTime.tm_hour == 0 && m_SampleTime.tm_min == 0 &&
             m_SampleTime.tm_sec == 0);
}

void RuntimeMemoryInformationBase::finishSample() {
    m_SampleTime = engine::WallClock::now();
    std::stable_sort(m_Samples.begin(), m_Samples.end(), SampleComparer);
    // Each row is compared with the one before, so the first of a run stays unmarked. Three equal
    // samples of 100 bytes add 2 to the count and 200 to the size.
    for (size_t i = 1; i < m_Samples.size(); ++i) {
        const Sample& before = m_Samples[i - 1];
        Sample& s = m_Samples[i];
        if (s.Name() == before.Name() && s.Type() == before.Type() && s.Size() == before.Size()) {
            s.setHighlight(true);
            ++m_DuplicateSimpleCount;
            m_DuplicateSampleSize += s.Size();
        }
    }
}

void RuntimeMemoryInformationBase::OnDrawScrollableWindow() {
    const std::string_view n = kindName_;
    Gui::Label(fmt::format("<b>{0} Runtime Memory Information</b>", n));
    _scrollProfilerView = Gui::BeginScrollView(_scrollProfilerView, "Box");
    Gui::BeginVertical("box");
    // Runs before the sampled() test, so a new sample shows in the same pass.
    if (Gui::Button(fmt::format("Take Sample for {0}", n), {Gui::Height(30)})) takeSampleNow();
    if (!sampled()) {
        Gui::Label(fmt::format("<b>Please take sample for {0} first.</b>", n));
    } else {
        const std::string when = engine::WallClock::dateTime(m_SampleTime);
        if (m_DuplicateSimpleCount > 0)
            Gui::Label(fmt::format("<b>{0} {1}s ({2}) obtained at {3}, while {4} {1}s ({5}) might be duplicated.</b>",
                                   m_Samples.size(), n, GetSizeString(m_SampleSize), when, m_DuplicateSimpleCount,
                                   GetSizeString(m_DuplicateSampleSize)));
        else
            Gui::Label(fmt::format("<b>{0} {1}s ({2}) obtained at {3}.</b>", m_Samples.size(), n,
                                   GetSizeString(m_SampleSize), when));
        if (!m_Samples.empty()) {
            Gui::BeginHorizontal();
            Gui::Label(fmt::format("<b>{0} Name</b>", n));
            Gui::Label("<b>Type</b>", {Gui::Width(240)});
            Gui::Label("<b>Size</b>", {Gui::Width(80)});
            Gui::EndHorizontal();
        }
        // Only the first 300 rows, the largest, are drawn; the counts and totals above still cover
        // the whole list.
        const size_t shown = std::min(m_Samples.size(), size_t(ShowSampleCount));
        for (size_t i = 0; i < shown; ++i) {
            const Sample& s = m_Samples[i];
            auto mark = [&](std::string text) {
                return s.Highlight() ? fmt::format("<color=yellow>{0}</color>", text) : text;
            };
            Gui::BeginHorizontal();
            Gui::Label(mark(s.Name()));
            Gui::Label(mark(s.Type()), {Gui::Width(240)});
            Gui::Label(mark(GetSizeString(s.Size())), {Gui::Width(80)});
            Gui::EndHorizontal();
        }
    }
    Gui::EndVertical();
    Gui::EndScrollView();
}

}  // namespace moon::diagnostics
