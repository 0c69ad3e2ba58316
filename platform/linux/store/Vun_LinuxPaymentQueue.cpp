/*
 * Plays a payment queue on one machine: products and the outcome of buying them come from a JSON
 * catalogue, and purchases are kept as a list of records plus one signed receipt file each.
 * Product requests, payments and restores are posted to the run loop through Later, so their
 * answers arrive after the call has returned. A purchase goes from AddPayment through
 * CompletePayment to disk and then to the observers; until FinishTransaction marks its record it
 * is sent again to a newly added observer. Stored purchases are handed out only when their receipt
 * verifies, so records, receipts and key file belong together.
 */
#include "Vun_LinuxPaymentQueue.h"

#include "Vun_File.h"
#include "Vun_HostInfo.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace Vun {

const char LinuxPaymentQueue::kCatalogueFileName[] = "store-catalogue.json";

namespace {

const char kTransactionsFileName[] = "transactions.json";
const char kReceiptsFolderName[] = "receipts";
const char kKeyFileName[] = "receipt-key";
// A stored key of another length is not accepted by Key(), so changing this number makes Key()
// write a new key, and receipts signed with the old one no longer verify.
constexpr size_t kKeyBytes = 32;

// The catalogue, the purchases and a receipt are small; a pipe, a device or
// a huge file put in their place is not read.
constexpr size_t kStoreFileLimit = size_t(8) << 20;

// Drops the reason for a failure; LoadCatalogue calls the reader directly because it keeps and
// logs that reason.
bool ReadWholeFile(const std::string& path, std::string& text) {
    return Vun_ReadRegularFile(path.c_str(), kStoreFileLimit, text, nullptr);
}

// A crash leaves the old file or the whole new one, never a part; nothing
// left at the file's name or beside it is followed or waited on.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    return Vun_WriteFileSafely(path.c_str(), bytes.data(), bytes.size(), static_cast<int>(mode));
}

// Quotes a text for the JSON written here. The bytes are taken as unsigned so that UTF-8 bytes
// from 0x80 up count as larger than 0x20 and pass through unchanged; as signed chars they would be
// negative and be escaped as control characters.
std::string JsonString(const std::string& text) {
    std::string result = "\"";
    for (const unsigned char c : text) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                result += escaped;
            } else {
                result += static_cast<char>(c);
            }
        }
    }
    return result + "\"";
}

// Two lowercase digits for each byte, high half first: 0xAF gives "af". The signature comparison
// is by text, so the case of the digits must stay the same for stored receipts to match.
std::string Hex(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string result;
    for (size_t i = 0; i < length; ++i) {
        result += kDigits[bytes[i] >> 4];
        result += kDigits[bytes[i] & 15];
    }
    return result;
}

// The wall clock as the device's store writes transaction dates.
std::string DateNow() {
    // The time is broken down as UTC, which is what makes the fixed "+0000" in the format true;
    // with local time the offset would be wrong.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

std::string NewTransactionIdentifier() {
    unsigned char bytes[8];
    RAND_bytes(bytes, sizeof(bytes));
    uint64_t value = 0;
    // Joins the eight random bytes into one 64-bit number, the first byte ending up highest.
    for (const unsigned char b : bytes) {
        value = (value << 8) | b;
    }
    // Fifteen decimal digits, as the device's identifiers have.
    return std::to_string(100000000000000ull + value % 900000000000000ull);
}

// The signed part of a receipt, in one fixed form.
std::string ReceiptPayload(const std::string& bundle, const std::string& product, const std::string& date,
                           int quantity, const std::string& identifier) {
    return "{\"bundleIdentifier\":" + JsonString(bundle) + ",\"productIdentifier\":" + JsonString(product) +
           ",\"purchaseDate\":" + JsonString(date) + ",\"quantity\":" + std::to_string(quantity) +
           ",\"transactionIdentifier\":" + JsonString(identifier) + "}";
}

// HMAC with SHA-256 yields 32 bytes, so the returned text has 64 hex digits. The buffer has the
// largest digest size OpenSSL knows, and the length comes back from the call.
std::string Hmac(const std::string& key, const std::string& payload) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(payload.data()),
         payload.size(), digest, &length);
    return Hex(digest, length);
}

// Turns a catalogue entry into what buying it will lead to. No "purchase" text counts as
// "purchased"; that and an unknown word leave the kind PaymentOutcome starts with. An "errorCode"
// is read only for "failed", since a cancelled payment has its own fixed code, while "errorString"
// is taken for any kind.
PaymentOutcome OutcomeFrom(const HostInfoValue& product) {
    PaymentOutcome outcome;
    const std::string* purchase = product.FindString("purchase");
    const std::string kind = purchase != nullptr ? *purchase : "purchased";
    if (kind == "failed") {
        outcome.fKind = PaymentOutcome::kFail;
        if (const HostInfoValue* code = product.Find("errorCode")) {
            outcome.fErrorCode = static_cast<int>(code->GetNumber());
        }
    } else if (kind == "cancelled") {
        outcome.fKind = PaymentOutcome::kCancel;
        outcome.fErrorCode = kPaymentErrorPaymentCancelled;
    } else if (kind == "deferred") {
        outcome.fKind = PaymentOutcome::kDefer;
    }
    if (const std::string* text = product.FindString("errorString")) {
        outcome.fErrorString = *text;
    }
    return outcome;
}

} // namespace

// Both loads log their problems and return, so construction goes on with whatever could be read.
// The key is not touched here; it is read or made when a receipt is first signed or verified.
LinuxPaymentQueue::LinuxPaymentQueue(HostRunLoop& runLoop, std::string cataloguePath, std::string dataFolder,
                                     std::string bundleIdentifier)
    : fRunLoop(runLoop),
      fDataFolder(std::move(dataFolder)),
      fBundleIdentifier(std::move(bundleIdentifier)),
      fAlive(std::make_shared<bool>(true)) {
    LoadCatalogue(cataloguePath);
    LoadRecords();
}

LinuxPaymentQueue::~LinuxPaymentQueue() = default;

// Having no catalogue is not an error: without a path or a file, fCatalogueError stays untouched
// and the catalogue empty. A file that is there but cannot be read or parsed leaves its reason in
// fCatalogueError.
void LinuxPaymentQueue::LoadCatalogue(const std::string& path) {
    std::string text;
    std::string why;
    if (path.empty() || !Vun_FileExists(path.c_str())) {
        return;
    }
    if (!Vun_ReadRegularFile(path.c_str(), kStoreFileLimit, text, &why)) {
        fCatalogueError = why;
        Vun_LogPrintf("WARNING: store: the product catalogue %s could not be read: %s\n", kCatalogueFileName,
                      why.c_str());
        return;
    }
    HostInfoValue root;
    std::string error;
    if (!HostInfoValue::Parse(text, root, &error) || !root.IsDictionary()) {
        fCatalogueError = error.empty() ? "not a JSON object" : error;
        Vun_LogPrintf("WARNING: store: the product catalogue %s could not be read: %s\n",
                      kCatalogueFileName, fCatalogueError.c_str());
        return;
    }
    if (const HostInfoValue* value = root.Find("canMakePayments")) {
        fCanMakePayments = value->GetBoolean();
    }
    // The text is both the switch and the message: once it is set, AnswerRequest reports a failure
    // with it without looking at the catalogue. "restoreFails" does the same for restores.
    if (const std::string* message = root.FindString("productsRequestFails")) {
        fProductsRequestFailure = *message;
    }
    if (const std::string* message = root.FindString("restoreFails")) {
        fRestoreFailure = *message;
    }
    if (const HostInfoValue* products = root.Find("products")) {
        for (const HostInfoValue& item : products->GetArray()) {
            const std::string* identifier = item.FindString("productIdentifier");
            // The identifier is the key of the catalogue, so an entry without one could never be
            // asked for and is left out.
            if (identifier == nullptr || identifier->empty()) {
                continue;
            }
            StoreProduct product;
            product.fProductIdentifier = *identifier;
            if (const std::string* s = item.FindString("title")) product.fTitle = *s;
            if (const std::string* s = item.FindString("description")) product.fDescription = *s;
            if (const HostInfoValue* price = item.Find("price")) product.fPrice = price->GetNumber();
            if (const std::string* s = item.FindString("currencyCode")) product.fCurrencyCode = *s;
            product.fLocale = "en_US";
            if (const std::string* s = item.FindString("locale")) product.fLocale = *s;
            // Tested after reading, so an empty "currencyCode" also becomes USD. The locale
            // differs: its default is set first and gives way to whatever text the entry has.
            if (product.fCurrencyCode.empty()) product.fCurrencyCode = "USD";
            product.fOutcome = OutcomeFrom(item);
            // When two entries share an identifier, the later one replaces the earlier.
            fCatalogue[product.fProductIdentifier] = product;
        }
    }
}

// Reads the list that SaveRecords writes. It is only an index: the receipts are not checked here
// but each time StoredPurchase turns a record into a transaction.
void LinuxPaymentQueue::LoadRecords() {
    std::string text;
    const std::string path = fDataFolder + "/" + kTransactionsFileName;
    if (!Vun_FileExists(path.c_str())) {
        return;
    }
    // A file that is refused is reported as unreadable.
    ReadWholeFile(path, text);
    HostInfoValue root;
    if (!HostInfoValue::Parse(text, root) || !root.IsDictionary()) {
        Vun_LogPrintf("WARNING: store: the stored purchases could not be read\n");
        return;
    }
    if (const HostInfoValue* list = root.Find("transactions")) {
        for (const HostInfoValue& item : list->GetArray()) {
            Record record;
            if (const std::string* s = item.FindString("identifier")) record.fIdentifier = *s;
            if (const std::string* s = item.FindString("productIdentifier")) record.fProductIdentifier = *s;
            if (const std::string* s = item.FindString("date")) record.fDate = *s;
            if (const HostInfoValue* q = item.Find("quantity")) record.fQuantity = static_cast<int>(q->GetNumber());
            if (const HostInfoValue* f = item.Find("finished")) record.fFinished = f->GetBoolean();
            // A record without an identifier has no receipt path and cannot be finished, so it is
            // dropped; the next SaveRecords then writes the file without it.
            if (!record.fIdentifier.empty() && !record.fProductIdentifier.empty()) {
                fRecords.push_back(record);
            }
        }
    }
}

// Writes the whole list each time, not just the changed record. On false the file does not hold
// the change, and the callers take theirs back in memory: CompletePayment removes the new record,
// FinishTransaction clears the flag.
bool LinuxPaymentQueue::SaveRecords() const {
    std::string text = "{\"transactions\":[";
    for (size_t i = 0; i < fRecords.size(); ++i) {
        const Record& r = fRecords[i];
        text += (i > 0 ? ",\n" : "\n");
        text += "{\"identifier\":" + JsonString(r.fIdentifier) + ",\"productIdentifier\":" +
                JsonString(r.fProductIdentifier) + ",\"quantity\":" + std::to_string(r.fQuantity) +
                ",\"date\":" + JsonString(r.fDate) + ",\"finished\":" + (r.fFinished ? "true" : "false") + "}";
    }
    text += "\n]}\n";
    if (!Vun_MakeDirectories(fDataFolder.c_str()) ||
        !WriteFileAtomically(fDataFolder + "/" + kTransactionsFileName, text)) {
        Vun_LogPrintf("ERROR: store: the purchases could not be stored in %s: %s\n", fDataFolder.c_str(),
                      std::strerror(errno));
        return false;
    }
    return true;
}

// Gives the signing key, from memory, from its file or newly made, in that order. An empty result
// means there is no usable key; SignReceipt and VerifyReceipt both treat that as a failure.
const std::string& LinuxPaymentQueue::Key() const {
    if (!fKey.empty()) {
        return fKey;
    }
    const std::string path = fDataFolder + "/" + kKeyFileName;
    std::string stored;
    if (ReadWholeFile(path, stored) && stored.size() == kKeyBytes) {
        fKey = stored;
        return fKey;
    }
    std::string key(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1) {
        return fKey;
    }
    // The key is kept in memory only once it is on disk. Otherwise receipts would be signed with a
    // key that is gone after a restart, and none of them would verify again. Mode 0600 lets only
    // the owner of the file read it.
    if (Vun_MakeDirectories(fDataFolder.c_str()) && WriteFileAtomically(path, key, 0600)) {
        fKey = key;
    }
    return fKey;
}

std::string LinuxPaymentQueue::ReceiptPath(const std::string& identifier) const {
    return fDataFolder + "/" + kReceiptsFolderName + "/" + identifier + ".json";
}

// Returns the receipt as JSON text, or an empty text when there is no key, which CompletePayment
// takes as a purchase that cannot be stored.
std::string LinuxPaymentQueue::SignReceipt(const Record& record) const {
    const std::string payload =
        ReceiptPayload(fBundleIdentifier, record.fProductIdentifier, record.fDate, record.fQuantity, record.fIdentifier);
    const std::string& key = Key();
    if (key.empty()) {
        return "";
    }
    // The signature is put inside the object by cutting off the payload's last brace:
    // {"quantity":1} would become {"quantity":1,"signature":"..."}. It is computed over the
    // payload with its brace, before the signature is added.
    return payload.substr(0, payload.size() - 1) + ",\"signature\":" + JsonString(Hmac(key, payload)) + "}";
}

// Parses the receipt, rebuilds the payload from its fields and signs that again, so the outcome
// rests on the values and not on the spacing of the stored text.
bool LinuxPaymentQueue::VerifyReceipt(const std::string& receipt) const {
    HostInfoValue root;
    if (!HostInfoValue::Parse(receipt, root) || !root.IsDictionary()) {
        return false;
    }
    const std::string* bundle = root.FindString("bundleIdentifier");
    const std::string* product = root.FindString("productIdentifier");
    const std::string* date = root.FindString("purchaseDate");
    const std::string* identifier = root.FindString("transactionIdentifier");
    const std::string* signature = root.FindString("signature");
    const HostInfoValue* quantity = root.Find("quantity");
    // StoredPurchase reads four of these fields without testing them again, so a field it uses
    // must stay among those required here.
    if (!bundle || !product || !date || !identifier || !signature || !quantity ||
        quantity->GetKind() != HostInfoValue::kNumber) {
        return false;
    }
    const std::string& key = Key();
    if (key.empty()) {
        return false;
    }
    const std::string expected =
        Hmac(key, ReceiptPayload(*bundle, *product, *date, static_cast<int>(quantity->GetNumber()), *identifier));
    // The whole text must be what this machine wrote, and the signature match.
    return expected.size() == signature->size() &&
           CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) == 0 &&
           *bundle == fBundleIdentifier;
}

// Reads and verifies the receipt afresh on each call and returns null when that fails, so callers
// must test the result. The record itself stays in the list.
PaymentTransactionPtr LinuxPaymentQueue::StoredPurchase(const Record& record) const {
    std::string receipt;
    if (!ReadWholeFile(ReceiptPath(record.fIdentifier), receipt) || !VerifyReceipt(receipt)) {
        Vun_LogPrintf("WARNING: store: the receipt of transaction %s (%s) is missing or altered; it is ignored\n",
                      record.fIdentifier.c_str(), record.fProductIdentifier.c_str());
        return nullptr;
    }
    HostInfoValue root;
    // The result needs no test, because VerifyReceipt has just parsed the same text.
    HostInfoValue::Parse(receipt, root);
    auto transaction = std::make_shared<PaymentTransaction>();
    transaction->fState = kPaymentTransactionPurchased;
    // What the receipt says holds, not the list beside it.
    transaction->fProductIdentifier = *root.FindString("productIdentifier");
    transaction->fIdentifier = *root.FindString("transactionIdentifier");
    transaction->fDate = *root.FindString("purchaseDate");
    transaction->fQuantity = static_cast<int>(root.Find("quantity")->GetNumber());
    transaction->fReceipt = receipt;
    return transaction;
}

// Posts work that needs the queue. The run loop may outlive the queue, so the block holds a weak
// reference to fAlive; when the queue is destroyed the reference expires and the block does
// nothing instead of using a dead pointer.
void LinuxPaymentQueue::Later(std::function<void(LinuxPaymentQueue&)> block) {
    std::weak_ptr<bool> alive = fAlive;
    fRunLoop.Post([this, alive, block = std::move(block)]() {
        if (alive.lock()) {
            block(*this);
        }
    });
}

void LinuxPaymentQueue::Notify(const std::vector<PaymentTransactionPtr>& transactions) {
    if (transactions.empty()) {
        return;
    }
    // An observer may remove itself (or others) while it is told.
    const std::vector<MPaymentTransactionObserver*> observers = fObservers;
    for (MPaymentTransactionObserver* observer : observers) {
        // The copy may still hold a pointer to an observer removed a moment ago, so each one is
        // looked up in the live list before it is called. An observer added during the round is
        // not told of these transactions.
        if (std::find(fObservers.begin(), fObservers.end(), observer) != fObservers.end()) {
            observer->UpdatedTransactions(transactions);
        }
    }
}

// A null or already listed observer is ignored, so nobody is told twice. The unfinished purchases
// follow from the run loop, after this call has returned, and go to the new observer alone.
void LinuxPaymentQueue::AddTransactionObserver(MPaymentTransactionObserver* observer) {
    if (observer == nullptr || std::find(fObservers.begin(), fObservers.end(), observer) != fObservers.end()) {
        return;
    }
    fObservers.push_back(observer);
    Later([observer](LinuxPaymentQueue& queue) {
        // The observer may have been removed, and even destroyed, before this block runs; its
        // pointer is only compared until it is found in the list.
        if (std::find(queue.fObservers.begin(), queue.fObservers.end(), observer) == queue.fObservers.end()) {
            return;
        }
        std::vector<PaymentTransactionPtr> unfinished;
        for (const Record& record : queue.fRecords) {
            if (!record.fFinished) {
                if (PaymentTransactionPtr transaction = queue.StoredPurchase(record)) {
                    unfinished.push_back(transaction);
                }
            }
        }
        if (!unfinished.empty()) {
            observer->UpdatedTransactions(unfinished);
        }
    });
}

// The list holds bare pointers, so an observer has to be removed before it is destroyed. An
// unknown pointer changes nothing.
void LinuxPaymentQueue::RemoveTransactionObserver(MPaymentTransactionObserver* observer) {
    fObservers.erase(std::remove(fObservers.begin(), fObservers.end(), observer), fObservers.end());
}

// Only the number is carried by the posted block; the request itself waits in fRequests. That is
// how CancelProductsRequests can withdraw it: the block then finds no request with its number and
// returns.
void LinuxPaymentQueue::StartProductsRequest(const std::vector<std::string>& identifiers, const void* owner,
                                             ProductsHandler handler) {
    const uint64_t id = fNextRequestId++;
    fRequests.push_back(PendingRequest{id, owner, identifiers, std::move(handler)});
    Later([id](LinuxPaymentQueue& queue) { queue.AnswerRequest(id); });
}

void LinuxPaymentQueue::CancelProductsRequests(const void* owner) {
    fRequests.erase(std::remove_if(fRequests.begin(), fRequests.end(),
                                   [owner](const PendingRequest& r) { return r.fOwner == owner; }),
                    fRequests.end());
}

void LinuxPaymentQueue::AnswerRequest(uint64_t id) {
    auto found = std::find_if(fRequests.begin(), fRequests.end(), [id](const PendingRequest& r) { return r.fId == id; });
    if (found == fRequests.end()) {
        return;
    }
    // The request is taken out of the list before its handler runs, because the handler may start
    // or cancel requests and so change fRequests.
    PendingRequest request = std::move(*found);
    fRequests.erase(found);
    ProductsResponse response;
    if (fProductsRequestFailure) {
        response.fFailed = true;
        response.fMessage = *fProductsRequestFailure;
    } else {
        // Products and invalid identifiers keep the order of the request, and an identifier listed
        // twice is answered twice.
        for (const std::string& identifier : request.fIdentifiers) {
            auto product = fCatalogue.find(identifier);
            if (product != fCatalogue.end()) {
                response.fProducts.push_back(product->second);
            } else {
                response.fInvalidIdentifiers.push_back(identifier);
            }
        }
    }
    request.fHandler(response);
}

// The product is not checked here. An unknown one is reported later as a failed transaction, and
// an outcome given to SetOutcome before the block runs still counts.
void LinuxPaymentQueue::AddPayment(const std::string& productIdentifier, int quantity) {
    fPayments.emplace_back(productIdentifier, quantity);
    Later([productIdentifier, quantity](LinuxPaymentQueue& queue) {
        queue.CompletePayment(productIdentifier, quantity);
    });
}

// Sends two rounds to the observers: first the purchasing state, then a separate transaction with
// the result. An observer may have kept the first one, so it is copied and not changed.
void LinuxPaymentQueue::CompletePayment(const std::string& productIdentifier, int quantity) {
    auto purchasing = std::make_shared<PaymentTransaction>();
    purchasing->fState = kPaymentTransactionPurchasing;
    purchasing->fProductIdentifier = productIdentifier;
    purchasing->fQuantity = quantity;
    Notify({purchasing});

    auto product = fCatalogue.find(productIdentifier);
    PaymentOutcome outcome;
    if (product != fCatalogue.end()) {
        outcome = product->second.fOutcome;
    } else {
        outcome.fKind = PaymentOutcome::kFail;
        outcome.fErrorCode = kPaymentErrorPaymentInvalid;
        outcome.fErrorString = "The product is not available.";
    }
    // Comes after the catalogue lookup so that it overrides any outcome, including that of an
    // unknown product.
    if (!fCanMakePayments) {
        outcome.fKind = PaymentOutcome::kFail;
        outcome.fErrorCode = kPaymentErrorPaymentNotAllowed;
        outcome.fErrorString = "Payments are not allowed on this device.";
    }
    auto result = std::make_shared<PaymentTransaction>(*purchasing);
    switch (outcome.fKind) {
    // A deferred payment leaves no record, receipt or identifier, so it is not sent again to later
    // observers.
    case PaymentOutcome::kDefer:
        result->fState = kPaymentTransactionDeferred;
        break;
    case PaymentOutcome::kFail:
    case PaymentOutcome::kCancel:
        result->fState = kPaymentTransactionFailed;
        result->fHasError = true;
        result->fErrorCode = outcome.fKind == PaymentOutcome::kCancel ? kPaymentErrorPaymentCancelled
                                                                       : outcome.fErrorCode;
        result->fErrorString = !outcome.fErrorString.empty() ? outcome.fErrorString
                               : outcome.fKind == PaymentOutcome::kCancel ? "The payment was cancelled."
                                                                          : "The payment failed.";
        break;
    case PaymentOutcome::kPurchase: {
        Record record;
        record.fIdentifier = NewTransactionIdentifier();
        record.fProductIdentifier = productIdentifier;
        record.fQuantity = quantity;
        record.fDate = DateNow();
        // The receipt goes to disk before the record that points to it. A crash in between leaves
        // a receipt nobody looks up; the other way round, the list would name a purchase that
        // StoredPurchase has to ignore.
        const std::string receipt = SignReceipt(record);
        if (receipt.empty() || !Vun_MakeDirectories((fDataFolder + "/" + kReceiptsFolderName).c_str()) ||
            !WriteFileAtomically(ReceiptPath(record.fIdentifier), receipt)) {
            // Nothing is sold that could not be kept.
            result->fState = kPaymentTransactionFailed;
            result->fHasError = true;
            result->fErrorCode = kPaymentErrorUnknown;
            result->fErrorString = "The purchase could not be stored.";
            break;
        }
        fRecords.push_back(record);
        if (!SaveRecords()) {
            // Nothing has been added since, so the last record is the one just pushed. The
            // one-argument std::remove deletes the receipt file, which no record names any more.
            fRecords.pop_back();
            std::remove(ReceiptPath(record.fIdentifier).c_str());
            result->fState = kPaymentTransactionFailed;
            result->fHasError = true;
            result->fErrorCode = kPaymentErrorUnknown;
            result->fErrorString = "The purchase could not be stored.";
            break;
        }
        result->fState = kPaymentTransactionPurchased;
        result->fIdentifier = record.fIdentifier;
        result->fDate = record.fDate;
        result->fReceipt = receipt;
        break;
    }
    }
    Notify({result});
}

// Only marks the record and keeps it, so a finished purchase can still be restored. An unknown or
// already finished identifier does nothing, and that includes the new identifiers given out by a
// restore.
void LinuxPaymentQueue::FinishTransaction(const std::string& transactionIdentifier) {
    for (Record& record : fRecords) {
        if (record.fIdentifier == transactionIdentifier && !record.fFinished) {
            record.fFinished = true;
            if (!SaveRecords()) {
                // Memory follows the file again: the purchase stays unfinished and will be sent to
                // the next observer that is added.
                record.fFinished = false;
            }
            return;
        }
    }
}

// Sends each record whose receipt verifies, finished or not. With a configured failure, the
// observers get its message and no transactions.
void LinuxPaymentQueue::RestoreCompletedTransactions() {
    Later([](LinuxPaymentQueue& queue) {
        if (queue.fRestoreFailure) {
            const std::string message = *queue.fRestoreFailure;
            const std::vector<MPaymentTransactionObserver*> observers = queue.fObservers;
            for (MPaymentTransactionObserver* observer : observers) {
                observer->RestoreCompletedTransactionsFailed(message);
            }
            return;
        }
        std::vector<PaymentTransactionPtr> restored;
        for (const Record& record : queue.fRecords) {
            PaymentTransactionPtr original = queue.StoredPurchase(record);
            if (!original) {
                continue;
            }
            auto transaction = std::make_shared<PaymentTransaction>();
            transaction->fState = kPaymentTransactionRestored;
            transaction->fProductIdentifier = original->fProductIdentifier;
            transaction->fQuantity = original->fQuantity;
            // Identifier and date belong to this restore and are not stored, so each restore gives
            // new ones. The purchase's own values are reached through fOriginal, while the receipt
            // is the stored one.
            transaction->fIdentifier = NewTransactionIdentifier();
            transaction->fDate = DateNow();
            transaction->fReceipt = original->fReceipt;
            transaction->fOriginal = original;
            restored.push_back(transaction);
        }
        // With nothing to restore, Notify returns at once, but the observers are still told below
        // that the restore has finished.
        queue.Notify(restored);
        const std::vector<MPaymentTransactionObserver*> observers = queue.fObservers;
        for (MPaymentTransactionObserver* observer : observers) {
            observer->RestoreCompletedTransactionsFinished();
        }
    });
}

// Changes the catalogue in memory only; the file keeps its outcome. It holds for later payments of
// the product until it is set again, and an unknown product is ignored.
void LinuxPaymentQueue::SetOutcome(const std::string& productIdentifier, const PaymentOutcome& outcome) {
    auto product = fCatalogue.find(productIdentifier);
    if (product != fCatalogue.end()) {
        product->second.fOutcome = outcome;
    }
}

} // namespace Vun
