// Results of operations that report instead of raising: a success flag with
// an optional message, and the same followed by a value.
#pragma once

#include <cstdint>
#include <string>

#include "Vun_SharedPtr.h"

namespace Vun {

class PreferenceValue;

class OperationResult {
public:
    // A non-null, non-empty message is copied; otherwise there is none.
    OperationResult(bool success, const char* message);
    OperationResult(bool success, const SharedPtr<std::string>& message);
    OperationResult(const OperationResult&) = default;
    OperationResult& operator=(const OperationResult&) = default;
    virtual ~OperationResult() = default;

    static OperationResult SucceededWith(const char* message) { return OperationResult(true, message); }
    static OperationResult SucceededWith(const SharedPtr<std::string>& message) {
        return OperationResult(true, message);
    }
    static OperationResult FailedWith(const char* message) { return OperationResult(false, message); }
    static OperationResult FailedWith(const SharedPtr<std::string>& message) {
        return OperationResult(false, message);
    }

    // The process-wide plain success; copy it to report success.
    static const OperationResult& Success();

    bool HasSucceeded() const { return fHasSucceeded; }
    bool HasFailed() const { return !fHasSucceeded; }

    // Never null: "" when there is no message.
    const char* GetMessage() const;
    // The message, or the process-wide empty shared string.
    SharedPtr<std::string> GetMessageShared() const;

    // The process-wide empty string shared by results without text.
    static const SharedPtr<std::string>& EmptySharedString();

protected:
    bool fHasSucceeded;
    SharedPtr<std::string> fMessage;
};

namespace Detail {
template <typename T>
inline T ZeroOf() {
    return T();
}
template <>
inline SharedPtr<std::string> ZeroOf<SharedPtr<std::string>>() {
    return OperationResult::EmptySharedString();
}
} // namespace Detail

// An operation result followed by a value; a failed result holds the
// value type's zero.
template <typename T>
class ValueResult : public OperationResult {
public:
    ValueResult() : OperationResult(false, static_cast<const char*>(nullptr)), fValue(Detail::ZeroOf<T>()) {}
    ValueResult(bool success, const char* message, const T& value)
        : OperationResult(success, message), fValue(value) {}
    ValueResult(bool success, const SharedPtr<std::string>& message, const T& value)
        : OperationResult(success, message), fValue(value) {}
    ValueResult(const ValueResult&) = default;
    ValueResult& operator=(const ValueResult&) = default;
    ~ValueResult() override = default;

    static ValueResult SucceededWith(const T& value) {
        return ValueResult(true, static_cast<const char*>(nullptr), value);
    }
    static ValueResult FailedWith(const char* message) {
        return ValueResult(false, message, Detail::ZeroOf<T>());
    }
    static ValueResult FailedWith(const SharedPtr<std::string>& message) {
        return ValueResult(false, message, Detail::ZeroOf<T>());
    }
    // Failure taking over the other result's message.
    static ValueResult FailedWith(const OperationResult& other) {
        return ValueResult(false, other.GetMessageShared(), Detail::ZeroOf<T>());
    }

    const T& GetValue() const { return fValue; }

protected:
    T fValue;
};

} // namespace Vun
