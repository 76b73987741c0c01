// The overlay's loaded-object views: one window per object kind T lists what a sample found,
// largest first, with likely duplicates (same name, type and size as the row before) in yellow.
// A sample is taken only when its button is pressed; the list stays until the next one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"

namespace moon::diagnostics {

class Sample {
public:
    Sample(std::string name, std::string type, int64_t size)
        : m_Name(std::move(name)), m_Type(std::move(type)), m_Size(size) {}
    const std::string& Name() const { return m_Name; }
    const std::string& Type() const { return m_Type; }
    int64_t Size() const { return m_Size; }
    bool Highlight() const { return m_Highlight; }
    void setHighlight(bool on) { m_Highlight = on; }

private:
    std::string m_Name;
    std::string m_Type;
    int64_t m_Size;
    bool m_Highlight = false;
};

// The parts of the window that do not depend on T.
class RuntimeMemoryInformationBase {
public:
    static constexpr int ShowSampleCount = 300;

    // "{0} Bytes" below 1 KiB, else the size in KB, MB, GB or TB (divided as a 32-bit float,
    // "F2"): 1024 → "1.00 KB", 1048575 → "1024.00 KB".
    static std::string GetSizeString(int64_t size);
    // Size descending, then type, then name ascending (cultureCompare); true when a goes first.
    static bool SampleComparer(const Sample& a, const Sample& b);
    // The time before any sample (year 1, January 1st, midnight).
    static std::tm minimumDate();

    std::tm m_SampleTime = minimumDate();
    int64_t m_SampleSize = 0;
    int64_t m_DuplicateSampleSize = 0;
    int32_t m_DuplicateSimpleCount = 0;
    std::vector<Sample> m_Samples;
    engine::Vector2 _scrollProfilerView;

protected:
    explicit RuntimeMemoryInformationBase(std::string_view kindName) : kindName_(kindName) {}
    // Sorts, marks duplicates and stamps the time; the samples and total are in place.
    void finishSample();
    bool sampled() const;
    virtual void takeSampleNow() = 0;

public:
    virtual ~RuntimeMemoryInformationBase() = default;
    void OnDrawScrollableWindow();

private:
    std::string_view kindName_;
};

template <typename T>
class RuntimeMemoryInformationWindow : public RuntimeMemoryInformationBase {
public:
    // The kind's name in the texts: T's class name, unless the kind is shown under a name of its
    // own (the view of every texture class is "Texture"). kindName must outlive the window.
    explicit RuntimeMemoryInformationWindow(std::string_view kindName = engine::typeNameOf(typeid(T)))
        : RuntimeMemoryInformationBase(kindName) {}

    // Every live object of kind T with its size (the object's runtimeMemorySize).
    void TakeSample() {
        m_Samples.clear();
        m_SampleSize = 0;
        m_DuplicateSampleSize = 0;
        m_DuplicateSimpleCount = 0;
        for (T* object : engine::Object::FindObjectsOfType<T>()) {
            const int64_t size = object->runtimeMemorySize();
            m_SampleSize += size;
            m_Samples.emplace_back(object->name(), std::string(object->typeName()), size);
        }
        finishSample();
    }

protected:
    void takeSampleNow() override { TakeSample(); }
};

}  // namespace moon::diagnostics
