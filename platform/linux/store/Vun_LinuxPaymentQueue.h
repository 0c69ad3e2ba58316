// The payment queue that stands in for the device's store service. Products
// come from a catalogue file in the game's folder ("store-catalogue.json");
// what a purchase does (complete, fail, be cancelled or deferred) is the
// catalogue's word or a test's. Completed purchases are kept in the
// application support folder ("store/transactions.json", with a signed
// receipt per purchase under "store/receipts/"), so that a restore finds them
// in a later run. Every file is written beside its place and renamed into it.
//
// Receipts are JSON texts signed with an HMAC-SHA256 under a key of this
// machine, kept beside them ("store/receipt-key", readable by the user only);
// a receipt that was edited no longer verifies and is not restored.
//
//   {"canMakePayments": true,
//    "products": [{"productIdentifier": "coins100", "title": "100 Coins",
//                  "description": "A bag of coins", "price": 0.99,
//                  "currencyCode": "USD", "locale": "en_US",
//                  "purchase": "purchased"}]}
//
// "purchase" is "purchased" (the default), "failed" (with "errorCode" 0 to 4
// and "errorString"), "cancelled" or "deferred". "productsRequestFails"
// (a message) makes every products request fail; "restoreFails" (a message)
// makes restores fail.
//
// Everything happens on the main thread: requests are answered, and
// transactions reported to the observers, through the run loop's main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vun {

class HostRunLoop;

// The numbers of the device's store service.
enum PaymentTransactionState {
    kPaymentTransactionPurchasing = 0,
    kPaymentTransactionPurchased = 1,
    kPaymentTransactionFailed = 2,
    kPaymentTransactionRestored = 3,
    kPaymentTransactionDeferred = 4,
};

enum PaymentErrorCode {
    kPaymentErrorUnknown = 0,
    kPaymentErrorClientInvalid = 1,
    kPaymentErrorPaymentCancelled = 2,
    kPaymentErrorPaymentInvalid = 3,
    kPaymentErrorPaymentNotAllowed = 4,
};

// What a purchase of a product does.
struct PaymentOutcome {
    enum Kind { kPurchase, kFail, kCancel, kDefer };
    Kind fKind = kPurchase;
    int fErrorCode = kPaymentErrorUnknown;
    std::string fErrorString;
};

struct StoreProduct {
    std::string fProductIdentifier;
    std::string fTitle;
    std::string fDescription;
    double fPrice = 0.0;
    std::string fCurrencyCode;
    std::string fLocale;
    PaymentOutcome fOutcome;
};

// One state of a transaction, as reported to the observers.
struct PaymentTransaction {
    int fState = kPaymentTransactionPurchasing;
    bool fHasError = false;
    int fErrorCode = kPaymentErrorUnknown;
    std::string fErrorString;
    std::string fProductIdentifier;
    int fQuantity = 1;
    std::string fIdentifier; // none while purchasing and after a failure
    std::string fDate;
    std::string fReceipt; // the signed receipt text
    std::shared_ptr<const PaymentTransaction> fOriginal;
};

using PaymentTransactionPtr = std::shared_ptr<const PaymentTransaction>;

class MPaymentTransactionObserver {
public:
    virtual ~MPaymentTransactionObserver() = default;
    virtual void UpdatedTransactions(const std::vector<PaymentTransactionPtr>& transactions) = 0;
    virtual void RestoreCompletedTransactionsFailed(const std::string& message) = 0;
    virtual void RestoreCompletedTransactionsFinished() {}
};

class LinuxPaymentQueue {
public:
    static const char kCatalogueFileName[]; // "store-catalogue.json"

    // Products found, identifiers not found; on failure the message.
    struct ProductsResponse {
        bool fFailed = false;
        std::string fMessage;
        std::vector<StoreProduct> fProducts;
        std::vector<std::string> fInvalidIdentifiers;
    };
    using ProductsHandler = std::function<void(const ProductsResponse&)>;

    // cataloguePath: the catalogue (a missing file means no products);
    // dataFolder: where purchases and receipts are kept (made when needed).
    LinuxPaymentQueue(HostRunLoop& runLoop, std::string cataloguePath, std::string dataFolder,
                      std::string bundleIdentifier);
    ~LinuxPaymentQueue();

    LinuxPaymentQueue(const LinuxPaymentQueue&) = delete;
    LinuxPaymentQueue& operator=(const LinuxPaymentQueue&) = delete;

    bool CanMakePayments() const { return fCanMakePayments; }

    // An observer added hears again of every completed purchase that was not
    // finished, at the next turn of the run loop.
    void AddTransactionObserver(MPaymentTransactionObserver* observer);
    void RemoveTransactionObserver(MPaymentTransactionObserver* observer);
    size_t GetObserverCount() const { return fObservers.size(); }

    // Answered at the next turn of the run loop, unless the owner's requests
    // are cancelled first.
    void StartProductsRequest(const std::vector<std::string>& identifiers, const void* owner,
                              ProductsHandler handler);
    void CancelProductsRequests(const void* owner);

    // The observers hear "purchasing", then the outcome, at the next turn.
    void AddPayment(const std::string& productIdentifier, int quantity);
    void FinishTransaction(const std::string& transactionIdentifier);
    void RestoreCompletedTransactions();

    // What the catalogue says, replaced for tests and hosts.
    void SetOutcome(const std::string& productIdentifier, const PaymentOutcome& outcome);
    void SetRestoreFailure(std::optional<std::string> message) { fRestoreFailure = std::move(message); }
    void SetCanMakePayments(bool value) { fCanMakePayments = value; }
    // Payments added so far: identifier and quantity, in order.
    const std::vector<std::pair<std::string, int>>& GetPayments() const { return fPayments; }
    // Whether the receipt text is one this machine signed, unchanged.
    bool VerifyReceipt(const std::string& receipt) const;
    // The catalogue's problem when it could not be read; empty otherwise.
    const std::string& GetCatalogueError() const { return fCatalogueError; }
    const std::string& GetDataFolder() const { return fDataFolder; }

private:
    struct Record {
        std::string fIdentifier;
        std::string fProductIdentifier;
        int fQuantity = 1;
        std::string fDate;
        bool fFinished = false;
    };
    struct PendingRequest {
        uint64_t fId;
        const void* fOwner;
        std::vector<std::string> fIdentifiers;
        ProductsHandler fHandler;
    };

    void LoadCatalogue(const std::string& path);
    void LoadRecords();
    bool SaveRecords() const;
    // The stored purchase with its verified receipt; null when the receipt
    // is missing or does not verify.
    PaymentTransactionPtr StoredPurchase(const Record& record) const;
    std::string SignReceipt(const Record& record) const;
    std::string ReceiptPath(const std::string& identifier) const;
    const std::string& Key() const;
    void Notify(const std::vector<PaymentTransactionPtr>& transactions);
    void Later(std::function<void(LinuxPaymentQueue&)> block);
    void AnswerRequest(uint64_t id);
    void CompletePayment(const std::string& productIdentifier, int quantity);

    HostRunLoop& fRunLoop;
    std::string fDataFolder;
    std::string fBundleIdentifier;
    std::map<std::string, StoreProduct> fCatalogue;
    std::string fCatalogueError;
    std::optional<std::string> fProductsRequestFailure;
    std::optional<std::string> fRestoreFailure;
    bool fCanMakePayments = true;
    std::vector<MPaymentTransactionObserver*> fObservers;
    std::vector<PendingRequest> fRequests;
    uint64_t fNextRequestId = 1;
    std::vector<Record> fRecords;
    std::vector<std::pair<std::string, int>> fPayments;
    mutable std::string fKey;
    std::shared_ptr<bool> fAlive;
};

} // namespace Vun
