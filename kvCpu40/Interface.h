// The reference-counted interface base of the library, its smart reference and the
// template that implements the three base operations once for every class.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "kvCpu40/Guid.h"

#pragma GCC visibility push(default)

namespace kv {

using HResult = int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kNoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult kInvalidPointer = static_cast<HResult>(0x80004003u);

// Every interface of the library begins with these three operations.
class IInterface {
public:
    static constexpr Guid IID = ParseGuid("{00000000-0000-0000-C000-000000000046}");

    // Stores an added reference to the requested interface in *object and returns kOk,
    // or stores nullptr and returns kNoInterface.
    virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IInterface() = default;
};

// An intrusive counted reference: copying adds a reference, destruction releases one.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    Ref(const Ref& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
    ~Ref() {
        if (p_) p_->Release();
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a reference that the caller already owns (no AddRef).
    static Ref Attach(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() { Ref().swap(*this); }
    void swap(Ref& other) noexcept { std::swap(p_, other.p_); }

private:
    T* p_ = nullptr;
};

// Asks any interface for another one; an empty reference when it is not implemented.
template <class To, class From>
Ref<To> QueryRef(const Ref<From>& from, HResult* result = nullptr) {
    void* out = nullptr;
    HResult hr = from ? from->QueryInterface(To::IID, &out) : kInvalidPointer;
    if (result) *result = hr;
    return hr == kOk ? Ref<To>::Attach(static_cast<To*>(out)) : Ref<To>();
}

// Implements the base operations for a class that offers the interfaces Is...
// The first interface also answers for IInterface.
template <class First, class... Rest>
class Implements : public First, public Rest... {
public:
    HResult QueryInterface(const Guid& iid, void** object) override {
        if (!object) return kInvalidPointer;
        *object = nullptr;
        if (iid == IInterface::IID)
            *object = static_cast<IInterface*>(static_cast<First*>(this));
        else
            Find<First, Rest...>(iid, object);
        if (!*object) return kNoInterface;
        AddRef();
        return kOk;
    }
    uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    Implements() = default;
    virtual ~Implements() = default;
    Implements(const Implements&) = delete;
    Implements& operator=(const Implements&) = delete;

private:
    template <class I, class... More>
    void Find(const Guid& iid, void** object) {
        if (iid == I::IID) {
            *object = static_cast<I*>(this);
            return;
        }
        if constexpr (sizeof...(More) > 0) Find<More...>(iid, object);
    }

    std::atomic<uint32_t> count_{0};
};

// Creates an object and hands out its interface I as the only reference.
template <class I, class T, class... Args>
Ref<I> Make(Args&&... args) {
    return Ref<I>(static_cast<I*>(new T(std::forward<Args>(args)...)));
}

}  // namespace kv

#pragma GCC visibility pop
