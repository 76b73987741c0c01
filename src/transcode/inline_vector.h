// InlineVector: a growable array whose first N elements live inside the object, so the many
// small dictionaries of a decoded object need no storage of their own on the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace moon::transcode {

template <typename T, size_t N>
class InlineVector {
public:
    InlineVector() = default;
    InlineVector(const InlineVector&) = delete;
    InlineVector& operator=(const InlineVector&) = delete;
    ~InlineVector() {
        std::destroy_n(data_, size_);
        if (data_ != local()) release(data_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }

    // The arguments may name an element: the new one is made before the others move.
    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size_ < capacity_) {
            T* at = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
            ++size_;
            return *at;
        }
        const size_t n = capacity_ * 2;
        T* to = allocate(n);
        T* at;
        try {
            at = ::new (static_cast<void*>(to + size_)) T(std::forward<Args>(args)...);
        } catch (...) {
            release(to);
            throw;
        }
        adopt(to, n);
        ++size_;
        return *at;
    }

private:
    static_assert(N > 0 && std::is_nothrow_move_constructible_v<T>);

    T* local() { return std::launder(reinterpret_cast<T*>(local_)); }
    static T* allocate(size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{alignof(T)}));
    }
    static void release(T* p) { ::operator delete(p, std::align_val_t{alignof(T)}); }

    void grow(size_t n) { adopt(allocate(n), n); }
    // Moves the elements into `to` (capacity n) and lets the old storage go.
    void adopt(T* to, size_t n) {
        std::uninitialized_move_n(data_, size_, to);
        std::destroy_n(data_, size_);
        if (data_ != local()) release(data_);
        data_ = to;
        capacity_ = n;
    }

    alignas(T) unsigned char local_[N * sizeof(T)];
    T* data_ = local();
    size_t size_ = 0;
    size_t capacity_ = N;
};

}  // namespace moon::transcode
