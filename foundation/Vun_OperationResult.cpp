/*
 * Builds operation results and reads their messages; a missing text is stored as a null pointer,
 * and the getters substitute an empty string, so callers need no null check.
 */
#include "Vun_OperationResult.h"

namespace Vun {

OperationResult::OperationResult(bool success, const char* message) : fHasSucceeded(success) {
    if (message && *message) {
        fMessage = SharedPtr<std::string>(new std::string(message));
    }
}

OperationResult::OperationResult(bool success, const SharedPtr<std::string>& message)
    : fHasSucceeded(success), fMessage(message) {}

const OperationResult& OperationResult::Success() {
    // The cast selects the C-string constructor, which stores no message for null. The object is
    // built on the first call and shared afterwards.
    static const OperationResult sSuccess(true, static_cast<const char*>(nullptr));
    return sSuccess;
}

const SharedPtr<std::string>& OperationResult::EmptySharedString() {
    static const SharedPtr<std::string> sEmpty(new std::string());
    return sEmpty;
}

const char* OperationResult::GetMessage() const {
    return fMessage.NotNull() ? fMessage->c_str() : "";
}

SharedPtr<std::string> OperationResult::GetMessageShared() const {
    return fMessage.NotNull() ? fMessage : EmptySharedString();
}

} // namespace Vun
