// A VTK array's storage built up value by value, then taken over by the array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include <vtkSmartPointer.h>

#include "platform/huge_pages.h"

namespace meshmark {

// A VTK array's storage in a malloc'ed block grown by doubling as values
// come, handed over to the array without a copy.
template <typename T>
class Growing {
public:
    Growing() = default;
    Growing(const Growing&) = delete;
    Growing& operator=(const Growing&) = delete;
    ~Growing() { std::free(data_); }

    // Room for `count` more values, written from the pointer returned; null
    // when memory runs out.
    T* Extend(std::size_t count) {
        if (size_ + count > capacity_) {
            std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 1024);
            while (capacity < size_ + count) capacity *= 2;
            T* grown = static_cast<T*>(std::realloc(data_, capacity * sizeof(T)));
            if (grown == nullptr) return nullptr;
            data_ = grown;
            capacity_ = capacity;
            AdviseRoom();
        }
        T* at = data_ + size_;
        size_ += count;
        return at;
    }
    // Room for `count` values in all, asked for once; a hint that may fail.
    void Reserve(std::size_t count) {
        if (count <= capacity_) return;
        if (T* grown = static_cast<T*>(std::realloc(data_, count * sizeof(T)))) {
            data_ = grown;
            capacity_ = count;
            AdviseRoom();
        }
    }
    // The first `count` values kept, or room made up to `count`; values
    // dropped earlier come back as they were while they fit the storage.
    // False when memory runs out.
    bool Resize(std::size_t count) {
        if (count <= capacity_) {
            size_ = count;
            return true;
        }
        return Extend(count - size_) != nullptr;
    }
    // Gives the storage back.
    void Clear() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    void Push(T value) {
        if (T* at = Extend(1)) *at = value;
        else failed_ = true;
    }
    bool Failed() const { return failed_; }
    std::size_t Size() const { return size_; }
    const T* Data() const { return data_; }
    T* Data() { return data_; }

    // Hands the values over to a new array of `components` per tuple.
    template <typename Array>
    vtkSmartPointer<Array> Release(int components) {
        auto array = vtkSmartPointer<Array>::New();
        array->SetNumberOfComponents(components);
        if (size_ == 0) return array;
        T* fitted = static_cast<T*>(std::realloc(data_, size_ * sizeof(T)));
        array->SetArray(fitted != nullptr ? fitted : data_, static_cast<vtkIdType>(size_), 0,
                        Array::VTK_DATA_ARRAY_FREE);
        data_ = nullptr;
        size_ = capacity_ = 0;
        return array;
    }

private:
    // The room not written yet, in huge pages where it is large: a big
    // array's page faults are a good part of filling it.
    void AdviseRoom() {
        const std::size_t bytes = (capacity_ - size_) * sizeof(T);
        if (bytes >= platform::HugePageAllocator<T>::kHugePage) platform::AdviseHugePages(data_ + size_, bytes);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool failed_ = false;
};

}  // namespace meshmark
