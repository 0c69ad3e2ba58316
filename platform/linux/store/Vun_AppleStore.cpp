/*
 * Connects Lua's store calls to the payment queue and turns the queue's answers into events for
 * Lua. The service reads product identifiers off the Lua stack, and its manager hands them to the
 * queue as product requests or payments. Answers come back to the manager, which wraps them in
 * product list or transaction objects and schedules them on the service's notifiers. Products have
 * to be loaded before they are bought, because the manager pays only for identifiers in its own
 * product map. Transaction updates reach the manager as a queue observer, so observing has to be
 * started for purchases to report back.
 */
#include "Vun_AppleStore.h"

#include "Vun_LuaContext.h"
#include "Vun_TextHelpers.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

extern "C" {
#include "lua.h"
}

#include <algorithm>

namespace Vun {

// Serves both as the name the provider registers and as the fallback when UseStore gets no name.
const char AppleStoreProviderImpl::kStoreName[] = "apple";

// ----------------------------------------------------------------------------
// AppleStoreManager

AppleStoreManager::AppleStoreManager(AppleStoreService* owner, LinuxPaymentQueue& queue)
    : fOwner(owner), fQueue(queue) {}

// The queue knows this object by its bare address, as observer and as the requester of products,
// so both ties are cut before the memory goes.
AppleStoreManager::~AppleStoreManager() {
    fQueue.RemoveTransactionObserver(this);
    // The callback given to StartProductsRequest captures this; an answer arriving after
    // destruction would write into a dead product map.
    fQueue.CancelProductsRequests(this);
}

void AppleStoreManager::startObserving() {
    // Removed first, so that it is never registered twice.
    fQueue.RemoveTransactionObserver(this);
    fQueue.AddTransactionObserver(this);
}

// Product requests under way are not touched here; the destructor is what cancels them.
void AppleStoreManager::stopObserving() { fQueue.RemoveTransactionObserver(this); }

void AppleStoreManager::loadProducts(const std::vector<std::string>& identifiers) {
    // Passing this as the second argument ties the request to the manager, which is what lets the
    // destructor cancel by owner.
    fQueue.StartProductsRequest(identifiers, this, [this](const LinuxPaymentQueue::ProductsResponse& response) {
        productsRequestDidReceiveResponse(response);
    });
}

void AppleStoreManager::productsRequestDidReceiveResponse(const LinuxPaymentQueue::ProductsResponse& response) {
    PlatformNotifier& notifier = fOwner->GetProductListNotifier();
    // A failed request is told apart by a null list and an absent identifier list, which Push
    // turns into isError. The product map keeps what earlier requests loaded.
    if (response.fFailed) {
        notifier.ScheduleDispatch(new AppleProductsRequestEvent(nullptr, std::nullopt));
        return;
    }
    // Answers add to the map rather than replace it, so products from several requests can all be
    // bought. A product loaded again overwrites its older entry.
    for (const StoreProduct& product : response.fProducts) {
        fProducts[product.fProductIdentifier] = product;
    }
    notifier.ScheduleDispatch(
        new AppleProductsRequestEvent(new AppleStoreProductList(response.fProducts), response.fInvalidIdentifiers));
}

// Repeated identifiers become one payment with a quantity, in order of first appearance: "a", "b",
// "a" gives "a" with 2, then "b" with 1. A vector with a linear search is used because a map would
// lose that order.
void AppleStoreManager::purchase(const std::vector<std::string>& identifiers) {
    std::vector<std::pair<std::string, int>> counted;
    for (const std::string& identifier : identifiers) {
        auto found = std::find_if(counted.begin(), counted.end(),
                                  [&identifier](const auto& entry) { return entry.first == identifier; });
        if (found != counted.end()) {
            ++found->second;
        } else {
            counted.emplace_back(identifier, 1);
        }
    }
    for (const auto& entry : counted) {
        // An identifier that no product answer has delivered is skipped silently: no payment is
        // added and no event is scheduled here.
        if (fProducts.count(entry.first) != 0) {
            fQueue.AddPayment(entry.first, entry.second);
        }
    }
}

// Only finished outcomes are passed on. All three end in invokeTransactionCallback, and the
// listener tells them apart through GetState.
void AppleStoreManager::UpdatedTransactions(const std::vector<PaymentTransactionPtr>& transactions) {
    for (const PaymentTransactionPtr& transaction : transactions) {
        switch (transaction->fState) {
        case kPaymentTransactionPurchased:
            completeTransaction(transaction);
            break;
        case kPaymentTransactionFailed:
            failedTransaction(transaction);
            break;
        case kPaymentTransactionRestored:
            restoreTransaction(transaction);
            break;
        default:
            break; // purchasing and deferred
        }
    }
}

// A failed restore has no queue transaction to wrap, so a special transaction object carries the
// message through the same notifier as ordinary transactions.
void AppleStoreManager::RestoreCompletedTransactionsFailed(const std::string& message) {
    fOwner->GetTransactionNotifier().ScheduleDispatch(
        new StoreTransactionEvent(new AppleRestoreFailedTransaction(message)));
}

void AppleStoreManager::completeTransaction(const PaymentTransactionPtr& transaction) {
    invokeTransactionCallback(transaction);
}

void AppleStoreManager::failedTransaction(const PaymentTransactionPtr& transaction) {
    invokeTransactionCallback(transaction);
}

void AppleStoreManager::restoreTransaction(const PaymentTransactionPtr& transaction) {
    invokeTransactionCallback(transaction);
}

void AppleStoreManager::invokeTransactionCallback(const PaymentTransactionPtr& transaction) {
    fOwner->GetTransactionNotifier().ScheduleDispatch(
        new StoreTransactionEvent(new AppleStoreTransactionImpl(transaction)));
}

// Accepts every payment the queue asks about, whatever its product.
bool AppleStoreManager::paymentQueueShouldAddStorePayment(const std::string&) const { return true; }

// ----------------------------------------------------------------------------
// AppleStoreService

AppleStoreService::AppleStoreService(const LuaStateHandle& handle, LinuxPaymentQueue& queue)
    : PlatformStore(handle), fQueue(queue), fManager(std::make_unique<AppleStoreManager>(this, queue)) {}

AppleStoreService::~AppleStoreService() = default;

void AppleStoreService::StartObservingTransactions() { fManager->startObserving(); }

void AppleStoreService::StopObservingTransactions() { fManager->stopObserving(); }

namespace {

// A string, or a number as text; nothing for other values.
bool TextAt(lua_State* L, int index, std::string& text) {
    // The type is tested first because lua_tolstring gives null for other values. It also turns a
    // number into a string in its stack slot; callers pass a pushed copy, so the script's own
    // table stays as it was.
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        return false;
    }
    size_t length = 0;
    const char* value = lua_tolstring(L, index, &length);
    // Assigning with the length keeps zero bytes inside a Lua string.
    text.assign(value, length);
    return true;
}

} // namespace

void AppleStoreService::LoadProducts(lua_State* L, int index) {
    if (!lua_istable(L, index)) {
        return;
    }
    const int count = static_cast<int>(lua_objlen(L, index));
    // An argument that is not a table, or an empty table, ends here without a request, so no
    // product list event follows.
    if (count < 1) {
        return;
    }
    std::vector<std::string> identifiers;
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
        std::string text;
        // Duplicates are dropped here, whereas Purchase keeps them as a quantity. For example,
        // {"a", 7, "a", true} asks for "a" and "7".
        if (TextAt(L, -1, text) &&
            std::find(identifiers.begin(), identifiers.end(), text) == identifiers.end()) {
            identifiers.push_back(text);
        }
        lua_pop(L, 1);
    }
    fManager->loadProducts(identifiers);
}

// Takes one string or an array whose entries are identifiers or tables with a productIdentifier
// field. Unusable entries are skipped, and an empty result makes the manager's purchase do
// nothing.
void AppleStoreService::Purchase(lua_State* L, int index) {
    std::vector<std::string> identifiers;
    if (lua_istable(L, index)) {
        const int count = static_cast<int>(lua_objlen(L, index));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, index, i);
            std::string text;
            if (lua_istable(L, -1)) {
                // The field is pushed above the entry, so this branch pops it itself; the pop at
                // the end of the loop then removes the entry, keeping the stack level on each
                // pass.
                lua_getfield(L, -1, "productIdentifier");
                if (TextAt(L, -1, text)) {
                    identifiers.push_back(text);
                }
                lua_pop(L, 1);
            } else if (TextAt(L, -1, text)) {
                identifiers.push_back(text);
            }
            lua_pop(L, 1);
        }
    } else if (lua_type(L, index) == LUA_TSTRING) {
        identifiers.emplace_back(lua_tostring(L, index));
    }
    fManager->purchase(identifiers);
}

bool AppleStoreService::CanMakePurchases() const { return fQueue.CanMakePayments(); }

void AppleStoreService::FinishTransaction(PlatformStoreTransaction* transaction) {
    if (transaction == nullptr) {
        return;
    }
    // The cast is unchecked: the transaction's native pointer has to be null or point to a
    // PaymentTransaction. The queue finishes by identifier, so one without an identifier is left
    // alone.
    const auto* payment = static_cast<const PaymentTransaction*>(transaction->GetNativeTransaction());
    if (payment != nullptr && !payment->fIdentifier.empty()) {
        fQueue.FinishTransaction(payment->fIdentifier);
    }
}

void AppleStoreService::RestoreCompletedTransactions() { fQueue.RestoreCompletedTransactions(); }

// ----------------------------------------------------------------------------
// AppleStoreProviderImpl

AppleStoreProviderImpl::AppleStoreProviderImpl(const LuaStateHandle& handle, LinuxPaymentQueue& queue)
    : PlatformStoreProvider(handle), fQueue(queue) {
    lua_State* L = handle.Get();
    // The handle may have no Lua state, and a state may have no runtime; the store name is
    // registered only when both exist.
    if (L != nullptr && LuaContext::GetRuntime(L) != nullptr) {
        AddStoreName(kStoreName);
    }
}

AppleStoreProviderImpl::~AppleStoreProviderImpl() = default;

void AppleStoreProviderImpl::UseStore(const char* name) {
    // The first store activated stays for the provider's lifetime as far as this method goes;
    // later calls do nothing, even with another name. A call that failed to activate one leaves
    // the way open for another try.
    if (fActiveStore) {
        return;
    }
    if (name == nullptr || name[0] == '\0') {
        name = kStoreName;
    }
    lua_State* L = GetListenerHandle().Get();
    if (IsStoreAvailable(name) && L != nullptr && LuaContext::GetRuntime(L) != nullptr) {
        fActiveStore = std::make_unique<AppleStoreService>(GetListenerHandle(), fQueue);
    }
}

// ----------------------------------------------------------------------------
// AppleStoreProductList

AppleStoreProductList::AppleStoreProductList(std::vector<StoreProduct> products) : fProducts(std::move(products)) {
    // The loop reads the member because the parameter has been moved from. Both text vectors are
    // filled in step with fProducts, so one index serves all three, and the getters can return
    // pointers that last as long as the list.
    for (const StoreProduct& product : fProducts) {
        fLocalizedPrices.push_back(FormatPrice(product.fPrice, product.fLocale, product.fCurrencyCode));
        // ICU's locale keyword form: "en_US" with "USD" gives "en_US@currency=USD".
        fPriceLocales.push_back(product.fLocale + "@currency=" + product.fCurrencyCode);
    }
}

// Indexes count from zero. The getters rely on this bounds check and answer null, or 0.0 for the
// price, when it gives null.
const StoreProduct* AppleStoreProductList::At(int index) const {
    return index >= 0 && index < GetCount() ? &fProducts[static_cast<size_t>(index)] : nullptr;
}

const char* AppleStoreProductList::GetTitle(int index) const {
    const StoreProduct* p = At(index);
    return p != nullptr ? p->fTitle.c_str() : nullptr;
}

const char* AppleStoreProductList::GetDescription(int index) const {
    const StoreProduct* p = At(index);
    return p != nullptr ? p->fDescription.c_str() : nullptr;
}

const char* AppleStoreProductList::GetProductIdentifier(int index) const {
    const StoreProduct* p = At(index);
    return p != nullptr ? p->fProductIdentifier.c_str() : nullptr;
}

double AppleStoreProductList::GetPrice(int index) const {
    const StoreProduct* p = At(index);
    return p != nullptr ? p->fPrice : 0.0;
}

const char* AppleStoreProductList::GetLocalizedPrice(int index) const {
    return At(index) != nullptr ? fLocalizedPrices[static_cast<size_t>(index)].c_str() : nullptr;
}

const char* AppleStoreProductList::GetPriceLocale(int index) const {
    return At(index) != nullptr ? fPriceLocales[static_cast<size_t>(index)].c_str() : nullptr;
}

const char* AppleStoreProductList::GetPriceCurrencyCode(int index) const {
    const StoreProduct* p = At(index);
    return p != nullptr ? p->fCurrencyCode.c_str() : nullptr;
}

// Formats with ICU in the product's locale but with its own currency, which may differ from the
// locale's usual one. Any ICU failure gives an empty string.
std::string AppleStoreProductList::FormatPrice(double price, const std::string& locale,
                                               const std::string& currencyCode) {
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, locale.c_str(), nullptr, &status);
    if (U_FAILURE(status) || format == nullptr) {
        return "";
    }
    // ICU expects a three-letter code ending in zero, so the fourth unit stays zero. Longer codes
    // are cut: "USDX" would become "USD".
    UChar currency[4] = {0};
    for (size_t i = 0; i < 3 && i < currencyCode.size(); ++i) {
        currency[i] = static_cast<UChar>(currencyCode[i]);
    }
    UChar buffer[128];
    const int32_t length = unum_formatDoubleCurrency(format, price, currency, buffer, 128, nullptr, &status);
    // Closed before the status is tested, so the failure path releases the formatter too. A price
    // too long for the buffer sets an overflow error and ends as an empty string.
    unum_close(format);
    if (U_FAILURE(status) || length <= 0) {
        return "";
    }
    // 128 UTF-16 units need at most 3 bytes each in UTF-8, 384 in all, so this buffer has room to
    // spare.
    char utf8[512];
    int32_t utf8Length = 0;
    u_strToUTF8(utf8, sizeof(utf8), &utf8Length, buffer, length, &status);
    if (U_FAILURE(status)) {
        return "";
    }
    return std::string(utf8, static_cast<size_t>(utf8Length));
}

// ----------------------------------------------------------------------------
// AppleProductsRequestEvent

int AppleProductsRequestEvent::Push(lua_State* L) const {
    // The base class leaves the event table on top of the stack; the fields below are added to it,
    // and it is the one value returned.
    ProductListEvent::Push(L);
    lua_newtable(L);
    if (fInvalidIdentifiers) {
        int i = 0;
        for (const std::string& identifier : *fInvalidIdentifiers) {
            lua_pushstring(L, identifier.c_str());
            // The string sits on top, so the new table is at -2. Incrementing first makes the
            // array start at 1, as Lua expects.
            lua_rawseti(L, -2, ++i);
        }
    }
    lua_setfield(L, -2, "invalidProducts");
    // An absent list means failure, while a present but empty one means that no identifier was
    // rejected. Scripts get an invalidProducts table in both cases.
    if (!fInvalidIdentifiers) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "isError");
    }
    return 1;
}

// ----------------------------------------------------------------------------
// AppleStoreTransactionImpl

AppleStoreTransactionImpl::AppleStoreTransactionImpl(PaymentTransactionPtr transaction)
    : fTransaction(std::move(transaction)) {
    // Encoded once and kept in members, so that the getters can hand out pointers that stay valid
    // while this object lives.
    if (fTransaction && !fTransaction->fReceipt.empty()) {
        fReceipt = Vun_Base64EncodedString(fTransaction->fReceipt.data(), fTransaction->fReceipt.size());
    }
    if (fTransaction && fTransaction->fOriginal && !fTransaction->fOriginal->fReceipt.empty()) {
        fOriginalReceipt =
            Vun_Base64EncodedString(fTransaction->fOriginal->fReceipt.data(), fTransaction->fOriginal->fReceipt.size());
    }
}

int AppleStoreTransactionImpl::GetState() const {
    if (!fTransaction) {
        return kTransactionStateUndefined;
    }
    switch (fTransaction->fState) {
    case kPaymentTransactionPurchasing:
        return kTransactionStatePurchasing;
    case kPaymentTransactionPurchased:
        return kTransactionStatePurchased;
    case kPaymentTransactionFailed:
        // The queue reports a cancelled purchase as a failure with a particular error code; it is
        // split off here so that listeners see a state of its own.
        return fTransaction->fHasError && fTransaction->fErrorCode == kPaymentErrorPaymentCancelled
                   ? kTransactionStateCancelled
                   : kTransactionStateFailed;
    case kPaymentTransactionRestored:
        return kTransactionStateRestored;
    default:
        return kTransactionStateUndefined;
    }
}

// Error codes without a case of their own become the unknown type, which stays distinct from none,
// the answer when there is no error at all.
int AppleStoreTransactionImpl::GetErrorType() const {
    if (!fTransaction || !fTransaction->fHasError) {
        return kTransactionErrorNone;
    }
    switch (fTransaction->fErrorCode) {
    case kPaymentErrorClientInvalid:
        return kTransactionErrorClientInvalid;
    case kPaymentErrorPaymentCancelled:
        return kTransactionErrorPaymentCancelled;
    case kPaymentErrorPaymentInvalid:
        return kTransactionErrorPaymentInvalid;
    case kPaymentErrorPaymentNotAllowed:
        return kTransactionErrorPaymentNotAllowed;
    default:
        return kTransactionErrorUnknown;
    }
}

namespace {

// Reports empty text as a missing value. The pointer refers to the argument's own storage, so
// callers must pass a string that outlives the call, not a temporary.
const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

} // namespace

const char* AppleStoreTransactionImpl::GetErrorString() const {
    // Unlike the other texts, an error's text is returned even when empty, so null here means that
    // there was no error.
    return fTransaction && fTransaction->fHasError ? fTransaction->fErrorString.c_str() : nullptr;
}

const char* AppleStoreTransactionImpl::GetProductIdentifier() const {
    return fTransaction ? TextOrNull(fTransaction->fProductIdentifier) : nullptr;
}

const char* AppleStoreTransactionImpl::GetReceipt() const { return TextOrNull(fReceipt); }

const char* AppleStoreTransactionImpl::GetIdentifier() const {
    return fTransaction ? TextOrNull(fTransaction->fIdentifier) : nullptr;
}

const char* AppleStoreTransactionImpl::GetDate() const {
    return fTransaction ? TextOrNull(fTransaction->fDate) : nullptr;
}

const char* AppleStoreTransactionImpl::GetOriginalReceipt() const { return TextOrNull(fOriginalReceipt); }

const char* AppleStoreTransactionImpl::GetOriginalIdentifier() const {
    // The original transaction is optional; without one this getter and the original date answer
    // null, and the original receipt was left empty by the constructor.
    return fTransaction && fTransaction->fOriginal ? TextOrNull(fTransaction->fOriginal->fIdentifier) : nullptr;
}

const char* AppleStoreTransactionImpl::GetOriginalDate() const {
    return fTransaction && fTransaction->fOriginal ? TextOrNull(fTransaction->fOriginal->fDate) : nullptr;
}

} // namespace Vun
