// The store of the platform: a provider with the single store "apple", whose
// service talks to the payment queue through an observer, the product list of
// a products response (prices formatted for their locale with ICU), the
// products-request event and the transaction wrappers. Everything runs on the
// main thread; results reach Lua through the store's notifiers.
#pragma once

#include "Vun_LinuxPaymentQueue.h"
#include "Vun_PlatformStore.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vun {

class AppleStoreService;

// The observer of the payment queue.
class AppleStoreManager : public MPaymentTransactionObserver {
public:
    // initWithOwner: the owner is not owned.
    AppleStoreManager(AppleStoreService* owner, LinuxPaymentQueue& queue);
    ~AppleStoreManager() override;

    void startObserving();
    void stopObserving();
    void loadProducts(const std::vector<std::string>& identifiers);
    // Each distinct identifier once, with the number of times it was listed
    // as its quantity; identifiers without a loaded product are skipped.
    void purchase(const std::vector<std::string>& identifiers);

    void UpdatedTransactions(const std::vector<PaymentTransactionPtr>& transactions) override;
    void RestoreCompletedTransactionsFailed(const std::string& message) override;

    void completeTransaction(const PaymentTransactionPtr& transaction);
    void failedTransaction(const PaymentTransactionPtr& transaction);
    void restoreTransaction(const PaymentTransactionPtr& transaction);
    void invokeTransactionCallback(const PaymentTransactionPtr& transaction);
    // Promoted purchases from the store front are always accepted.
    bool paymentQueueShouldAddStorePayment(const std::string& productIdentifier) const;

    const std::map<std::string, StoreProduct>& GetProducts() const { return fProducts; }

private:
    void productsRequestDidReceiveResponse(const LinuxPaymentQueue::ProductsResponse& response);

    AppleStoreService* fOwner;
    LinuxPaymentQueue& fQueue;
    std::map<std::string, StoreProduct> fProducts;
};

class AppleStoreService : public PlatformStore {
public:
    AppleStoreService(const LuaStateHandle& handle, LinuxPaymentQueue& queue);
    ~AppleStoreService() override;

    void StartObservingTransactions() override;
    void StopObservingTransactions() override;
    void LoadProducts(lua_State* L, int index) override;
    void Purchase(lua_State* L, int index) override;
    bool CanMakePurchases() const override;
    bool CanLoadProducts() const override { return true; }
    void FinishTransaction(PlatformStoreTransaction* transaction) override;
    void RestoreCompletedTransactions() override;

    AppleStoreManager& GetManager() { return *fManager; }
    LinuxPaymentQueue& GetQueue() { return fQueue; }

private:
    LinuxPaymentQueue& fQueue;
    std::unique_ptr<AppleStoreManager> fManager;
};

class AppleStoreProviderImpl : public PlatformStoreProvider {
public:
    static const char kStoreName[]; // "apple"

    // The queue is not owned.
    AppleStoreProviderImpl(const LuaStateHandle& handle, LinuxPaymentQueue& queue);
    ~AppleStoreProviderImpl() override;

    // A null or empty name means "apple"; an active store is never replaced.
    void UseStore(const char* name) override;
    PlatformStore* GetActiveStore() const override { return fActiveStore.get(); }
    const char* GetTargetedStoreName() const override { return kStoreName; }

private:
    LinuxPaymentQueue& fQueue;
    std::unique_ptr<AppleStoreService> fActiveStore;
};

class AppleStoreProductList : public PlatformProductList {
public:
    explicit AppleStoreProductList(std::vector<StoreProduct> products);

    int GetCount() const override { return static_cast<int>(fProducts.size()); }
    const char* GetTitle(int index) const override;
    const char* GetDescription(int index) const override;
    const char* GetProductIdentifier(int index) const override;
    double GetPrice(int index) const override;
    // The price in the currency style of the product's locale.
    const char* GetLocalizedPrice(int index) const override;
    // The locale's identifier with its currency ("de_DE@currency=EUR").
    const char* GetPriceLocale(int index) const override;
    const char* GetPriceCurrencyCode(int index) const override;

    // The price formatted as currency for the locale; empty when ICU refuses.
    static std::string FormatPrice(double price, const std::string& locale, const std::string& currencyCode);

private:
    const StoreProduct* At(int index) const;

    std::vector<StoreProduct> fProducts;
    std::vector<std::string> fLocalizedPrices;
    std::vector<std::string> fPriceLocales;
};

class AppleProductsRequestEvent : public ProductListEvent {
public:
    // Takes the list; no invalid identifiers means the request failed.
    AppleProductsRequestEvent(PlatformProductList* list, std::optional<std::vector<std::string>> invalidIdentifiers)
        : ProductListEvent(list), fInvalidIdentifiers(std::move(invalidIdentifiers)) {}

    // Adds "invalidProducts", and "isError" = true after a failure.
    int Push(lua_State* L) const override;

private:
    std::optional<std::vector<std::string>> fInvalidIdentifiers;
};

class AppleStoreTransactionImpl : public PlatformStoreTransaction {
public:
    explicit AppleStoreTransactionImpl(PaymentTransactionPtr transaction);

    int GetState() const override;
    int GetErrorType() const override;
    const char* GetErrorString() const override;
    const char* GetProductIdentifier() const override;
    // The receipt in Base64.
    const char* GetReceipt() const override;
    const char* GetSignature() const override { return nullptr; }
    const char* GetIdentifier() const override;
    const char* GetDate() const override;
    const char* GetOriginalReceipt() const override;
    const char* GetOriginalIdentifier() const override;
    const char* GetOriginalDate() const override;
    void* GetNativeTransaction() const override { return const_cast<PaymentTransaction*>(fTransaction.get()); }

    const PaymentTransactionPtr& GetPaymentTransaction() const { return fTransaction; }

protected:
    AppleStoreTransactionImpl() = default;

private:
    PaymentTransactionPtr fTransaction;
    std::string fReceipt;
    std::string fOriginalReceipt;
};

// A restore that failed: state "failed", error type "restoreFailed".
class AppleRestoreFailedTransaction : public AppleStoreTransactionImpl {
public:
    explicit AppleRestoreFailedTransaction(std::string message) : fMessage(std::move(message)) {}

    int GetState() const override { return kTransactionStateFailed; }
    int GetErrorType() const override { return kTransactionErrorRestoreFailed; }
    const char* GetErrorString() const override { return fMessage.c_str(); }

private:
    std::string fMessage;
};

} // namespace Vun
