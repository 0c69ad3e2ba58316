// The store: the platform's store provider names the stores it can serve and
// makes the active one; the store loads product descriptions, starts purchases
// and restores, and reports through two notifiers: transactions to a
// persistent listener, product lists to a one-shot one.
#pragma once

#include "Vun_Event.h"
#include "Vun_LuaStateHandle.h"
#include "Vun_PlatformNotifier.h"

#include <memory>
#include <string>
#include <vector>

namespace Vun {

class PlatformStore;

class PlatformStoreProvider {
public:
    // The handle is copied (no registry reference): it tells which runtime
    // the stores belong to.
    explicit PlatformStoreProvider(const LuaStateHandle& handle) : fListenerHandle(handle) {}
    virtual ~PlatformStoreProvider() = default;

    PlatformStoreProvider(const PlatformStoreProvider&) = delete;
    PlatformStoreProvider& operator=(const PlatformStoreProvider&) = delete;

    virtual void UseStore(const char* name) { (void)name; }
    virtual PlatformStore* GetActiveStore() const { return nullptr; }
    virtual const char* GetTargetedStoreName() const { return nullptr; }

    // True for a non-empty name that is one of the store names.
    bool IsStoreAvailable(const char* name) const;
    const std::vector<std::string>& GetStoreNames() const { return fStoreNames; }
    const LuaStateHandle& GetListenerHandle() const { return fListenerHandle; }

protected:
    void AddStoreName(const char* name) { fStoreNames.emplace_back(name); }

private:
    LuaStateHandle fListenerHandle;
    std::vector<std::string> fStoreNames;
};

class PlatformStoreTransaction;

class PlatformStore {
public:
    explicit PlatformStore(const LuaStateHandle& handle)
        : fTransactionNotifier(handle, true), fProductListNotifier(handle, false) {}
    virtual ~PlatformStore() = default;

    PlatformStore(const PlatformStore&) = delete;
    PlatformStore& operator=(const PlatformStore&) = delete;

    virtual void StartObservingTransactions() {}
    virtual void StopObservingTransactions() {}
    // The value at index names the products or the purchase.
    virtual void LoadProducts(lua_State* L, int index) { (void)L, (void)index; }
    virtual void Purchase(lua_State* L, int index) { (void)L, (void)index; }
    virtual bool CanMakePurchases() const { return false; }
    virtual bool CanLoadProducts() const { return false; }
    virtual void FinishTransaction(PlatformStoreTransaction* transaction) { (void)transaction; }
    virtual void RestoreCompletedTransactions() {}

    PlatformNotifier& GetTransactionNotifier() { return fTransactionNotifier; }
    PlatformNotifier& GetProductListNotifier() { return fProductListNotifier; }

private:
    PlatformNotifier fTransactionNotifier;
    PlatformNotifier fProductListNotifier;
};

// One products response; texts are valid while the list lives.
class PlatformProductList {
public:
    virtual ~PlatformProductList() = default;
    virtual int GetCount() const = 0;
    virtual const char* GetTitle(int index) const = 0;
    virtual const char* GetDescription(int index) const = 0;
    virtual const char* GetProductIdentifier(int index) const = 0;
    virtual double GetPrice(int index) const = 0;
    virtual const char* GetLocalizedPrice(int index) const = 0;
    virtual const char* GetPriceLocale(int index) const = 0;
    virtual const char* GetPriceCurrencyCode(int index) const = 0;
};

// One transaction; texts are null when absent.
class PlatformStoreTransaction {
public:
    enum State {
        kTransactionStateUndefined = 0,
        kTransactionStatePurchasing = 1,
        kTransactionStatePurchased = 2,
        kTransactionStateFailed = 3,
        kTransactionStateRestored = 4,
        kTransactionStateCancelled = 5,
        kTransactionStateRefunded = 6,
    };
    enum ErrorType {
        kTransactionErrorNone = 0,
        kTransactionErrorUnknown = 1,
        kTransactionErrorClientInvalid = 2,
        kTransactionErrorPaymentCancelled = 3,
        kTransactionErrorPaymentInvalid = 4,
        kTransactionErrorPaymentNotAllowed = 5,
        kTransactionErrorRestoreFailed = 6,
    };

    virtual ~PlatformStoreTransaction() = default;
    virtual int GetState() const = 0;
    virtual int GetErrorType() const = 0;
    virtual const char* GetErrorString() const = 0;
    virtual const char* GetProductIdentifier() const = 0;
    virtual const char* GetReceipt() const = 0;
    virtual const char* GetSignature() const = 0;
    virtual const char* GetIdentifier() const = 0;
    virtual const char* GetDate() const = 0;
    virtual const char* GetOriginalReceipt() const = 0;
    virtual const char* GetOriginalIdentifier() const = 0;
    virtual const char* GetOriginalDate() const = 0;
    // The platform's own transaction object; null when there is none.
    virtual void* GetNativeTransaction() const = 0;

    // The Lua names of states and error types.
    static const char* StringForState(int state);
    static const char* StringForErrorType(int errorType);
};

class ProductListEvent : public VirtualEventBase {
public:
    static const char kName[];

    // Takes the list (may be null).
    explicit ProductListEvent(PlatformProductList* list) : fList(list) {}
    ~ProductListEvent() override { delete fList; }

    const char* Name() const override { return kName; }
    // The event table with "products": an array of {title, description,
    // price, localizedPrice, productIdentifier, priceLocale,
    // priceCurrencyCode}; empty without a list.
    int Push(lua_State* L) const override;

private:
    PlatformProductList* fList;
};

class StoreTransactionEvent : public VirtualEventBase {
public:
    static const char kName[];
    static const char kTransactionMetatable[];

    // Takes the transaction (may be null) until it is pushed.
    explicit StoreTransactionEvent(PlatformStoreTransaction* transaction) : fTransaction(transaction) {}
    ~StoreTransactionEvent() override { delete fTransaction; }

    const char* Name() const override { return kName; }
    // The event table with "transaction": a full userdata ("store.transaction")
    // that owns the transaction from then on.
    int Push(lua_State* L) const override;

private:
    mutable PlatformStoreTransaction* fTransaction;
};

} // namespace Vun
