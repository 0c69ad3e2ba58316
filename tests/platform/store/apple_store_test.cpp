// The store library over the platform's store: the provider and its one
// store, product lists and their one-shot listener, purchases counted by
// identifier, the state and error tables of transactions, restores (also a
// failed one), purchases kept across queues over one data folder, signed
// receipts, and prices formatted for their locale.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ServiceTestPlatform.h"
#include "Vun_AppleStore.h"
#include "Vun_HostRunLoop.h"
#include "Vun_LinuxPaymentQueue.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

using VunServiceTest::ServiceLogCapture;
using VunServiceTest::ServiceTestPlatform;
using VunServiceTest::TempRoot;

namespace {

// Product c has neither a currencyCode nor a locale. The tests ask only for a, b and an identifier
// that is not listed, so c stays known to the catalogue but unloaded.
const char kCatalogue[] = R"json({
  "products": [
    {"productIdentifier": "a", "title": "A", "description": "first", "price": 1.5, "currencyCode": "USD",
     "locale": "en_US"},
    {"productIdentifier": "b", "title": "B", "description": "second", "price": 2, "currencyCode": "GBP",
     "locale": "en_GB"},
    {"productIdentifier": "c", "title": "C", "description": "never loaded", "price": 3}
  ]
})json";

// The service platform with the store of the Linux platform.
class StorePlatform : public ServiceTestPlatform {
public:
    StorePlatform(const std::string& root, Vun::HostRunLoop& runLoop)
        : ServiceTestPlatform(root), fRoot(root), fRunLoop(runLoop) {}
    // The provider is built on a reference to the queue, so it has to go first. Reverse
    // declaration order would do the same; the explicit resets keep it so if the fields are moved.
    ~StorePlatform() override {
        fProvider.reset();
        fQueue.reset();
    }
    // Builds the queue and the provider on the first call and returns the same provider
    // afterwards. Only that first call's handle is used, which is why a test may later pass an
    // empty one. The method is const, hence the mutable fields.
    Vun::PlatformStoreProvider* GetStoreProvider(const Vun::LuaStateHandle& handle) const override {
        if (!fProvider) {
            // The catalogue and the data folder both lie under the fixture's root, which outlives
            // this platform. A second platform over the same root therefore finds what the first
            // one stored.
            fQueue = std::make_unique<Vun::LinuxPaymentQueue>(fRunLoop, fRoot + "/store-catalogue.json",
                                                              fRoot + "/support/store", "com.example.store");
            fProvider = std::make_unique<Vun::AppleStoreProviderImpl>(handle, *fQueue);
        }
        return fProvider.get();
    }
    // Valid only after GetStoreProvider has run once; before that there is no queue to
    // dereference. The tests call it after store.init.
    Vun::LinuxPaymentQueue& Queue() const { return *fQueue; }

private:
    std::string fRoot;
    Vun::HostRunLoop& fRunLoop;
    mutable std::unique_ptr<Vun::LinuxPaymentQueue> fQueue;
    mutable std::unique_ptr<Vun::AppleStoreProviderImpl> fProvider;
};

// Replaces any earlier content, so a test can swap the catalogue. The stream closes on return, and
// the text is then ready for the next reader.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

class StoreLibrary : public ::testing::Test {
protected:
    // The catalogue is in place before the queue is built. Tests that need another one overwrite
    // the file and then call Restart, which keeps the same order.
    void SetUp() override {
        WriteText(fRoot.Path() + "/store-catalogue.json", kCatalogue);
        Start();
    }
    void TearDown() override { Stop(); }

    // Builds the platform before the runtime that refers to it, then defines the Lua helpers in
    // the fresh state. record logs name:state:errorType:product and keeps the transaction in the
    // global last. products logs list:loaded:invalid:isError, so a clean load of a and b reads
    // "list:a,b::nil". tostring is needed because a product identifier or isError may be nil.
    void Start() {
        fPlatform = std::make_unique<StorePlatform>(fRoot.Path(), fRunLoop);
        fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
        L = fRuntime->VMState();
        Vun::LuaContext::InitializeLibraries(L);
        Do("store = require('store') log = {} "
           "function record(e) local t = e.transaction "
           "log[#log + 1] = e.name .. ':' .. t.state .. ':' .. t.errorType .. ':' .. tostring(t.productIdentifier) "
           "last = t end "
           "function products(e) local ids = {} for _, p in ipairs(e.products) do ids[#ids + 1] = p.productIdentifier "
           "end log[#log + 1] = 'list:' .. table.concat(ids, ',') .. ':' .. table.concat(e.invalidProducts, ',') .. "
           "':' .. tostring(e.isError) end");
    }
    // The runtime holds a reference to the platform and so goes first. L dangles from here until
    // Start sets it again.
    void Stop() {
        fRuntime.reset();
        fPlatform.reset();
    }
    // Stands for a second run of the game: queue, provider and Lua state are new, while the files
    // under fRoot stay. The Lua globals are lost too, so log starts empty and last is nil.
    void Restart() {
        Stop();
        Start();
    }
    // The queue answers on the run loop; the listeners hear at the next tick.
    void Tick() {
        fRunLoop.DrainMainQueue();
        fRuntime->GetScheduler().Run();
    }
    // Each call is a chunk of its own, so anything a later call needs must be a Lua global.
    // ASSERT_EQ leaves only this function: a Lua error marks the test as failed, but the test body
    // goes on.
    void Do(const std::string& code) { ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1); }
    // Returns the entries joined by spaces and empties the log, so each expectation covers only
    // what came since the last call. The text is copied before the pop, because the pointer
    // belongs to the Lua value.
    std::string Log() {
        luaL_dostring(L, "return table.concat(log, ' ')");
        std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        Do("log = {}");
        return result;
    }
    // Goes through tostring, so results are compared as text: an absent field is "nil" and a flag
    // is "true". If the expression raises an error, its message comes back as the value.
    std::string Value(const std::string& expression) {
        luaL_dostring(L, ("return tostring(" + expression + ")").c_str());
        std::string result = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }

    // The root, the log capture and the run loop are declared before the platform and the runtime,
    // so they are destroyed after them. The platform keeps a reference to the run loop.
    TempRoot fRoot;
    ServiceLogCapture fLog;
    Vun::HostRunLoop fRunLoop;
    std::unique_ptr<StorePlatform> fPlatform;
    std::unique_ptr<Vun::Runtime> fRuntime;
    // Borrowed from fRuntime, which owns the state.
    lua_State* L = nullptr;
};

TEST_F(StoreLibrary, PurchasesCountRepeatedIdentifiersAndNeedLoadedProducts) {
    Do("store.init(record) store.loadProducts({'a', 'b'}, products)");
    Tick();
    EXPECT_EQ("list:a,b::nil", Log());
    // The plain 'a' and the table naming 'a' add up to a quantity of 2, and 'b' gives 1. The entry
    // whose identifier is a table and the bare true are skipped without an error.
    Do("store.purchase({'a', {productIdentifier = 'a'}, 'b', {productIdentifier = {}}, true})");
    // c is in the catalogue, but this store never loaded it.
    Do("store.purchase('c')");
    const auto& payments = fPlatform->Queue().GetPayments();
    ASSERT_EQ(2u, payments.size());
    EXPECT_EQ(std::make_pair(std::string("a"), 2), payments[0]);
    EXPECT_EQ(std::make_pair(std::string("b"), 1), payments[1]);
}

TEST_F(StoreLibrary, APurchaseIsReportedFinishedAndRestored) {
    Do("store.init(record) store.loadProducts({'a', 'b'}, products)");
    Tick();
    Log();
    // Two of a make one payment with quantity 2, so two transactions are reported, not three.
    Do("store.purchase({'a', 'a', 'b'})");
    Tick();
    EXPECT_EQ("storeTransaction:purchased:none:a storeTransaction:purchased:none:b", Log());
    // Identifiers are 15 characters long.
    EXPECT_EQ("15", Value("#last.identifier"));
    EXPECT_EQ("nil", Value("last.signature"));
    EXPECT_EQ("nil", Value("last.originalIdentifier"));
    EXPECT_EQ("nil", Value("last.unknownField"));
    // The identifier is saved in a global because the restore below makes record overwrite last.
    // Only b is finished here, yet the restore reports both products.
    Do("b_id = last.identifier store.finishTransaction(last)");
    Do("store.restore()");
    Tick();
    EXPECT_EQ("storeTransaction:restored:none:a storeTransaction:restored:none:b", Log());
    // A restored transaction has a new identifier of its own and points back to the purchase
    // through originalIdentifier.
    EXPECT_EQ("true", Value("last.originalIdentifier == b_id"));
    EXPECT_EQ("true", Value("last.identifier ~= b_id"));
    EXPECT_EQ("true", Value("last.originalReceipt == last.receipt"));
}

TEST_F(StoreLibrary, UnfinishedPurchasesComeBackInTheNextRun) {
    Do("store.init(record) store.loadProducts({'a', 'b'}, products)");
    Tick();
    Do("store.purchase('a')");
    Tick();
    // last is still a's transaction at this point, so a is finished and b is the one left open.
    Do("store.finishTransaction(last) store.purchase('b')");
    Tick();
    EXPECT_EQ("list:a,b::nil storeTransaction:purchased:none:a storeTransaction:purchased:none:b", Log());
    Restart();
    // No products are loaded and nothing is bought in this run; registering the listener is enough
    // to have b reported again.
    Do("store.init(record)");
    Tick();
    EXPECT_EQ("storeTransaction:purchased:none:b", Log());
    // There is no Tick before the restart, so the finish must reach the data folder without
    // waiting for the run loop.
    Do("store.finishTransaction(last)");
    Restart();
    Do("store.init(record)");
    Tick();
    EXPECT_EQ("", Log());
    // Nothing was left half-written beside the files.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fRoot.Path() + "/support/store")) {
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp-")) << entry.path();
    }
    struct stat info {};
    ASSERT_EQ(0, stat((fRoot.Path() + "/support/store/receipt-key").c_str(), &info));
    // st_mode also holds the file type, and the mask leaves the permission bits: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(0600u, info.st_mode & 0777u);
}

TEST_F(StoreLibrary, ProductListsGoToTheListenerCurrentWhenTheyArrive) {
    Do("store.init(record)");
    Do("store.loadProducts({'a'}, function(e) log[#log + 1] = 'first' end)");
    Do("store.loadProducts({'b', 'nope'}, products)");
    Tick();
    // Both answers arrived while the second listener was current; it is used
    // once, so the second answer finds none.
    EXPECT_EQ("list:a::nil", Log());
    Do("store.loadProducts({'nope'}, products)");
    Tick();
    // An unknown identifier is listed as invalid, but the request itself does not count as an
    // error.
    EXPECT_EQ("list::nope:nil", Log());
    // Without a listener the answer is dropped, and the one used before is not called again.
    Do("store.loadProducts({'a'})");
    Tick();
    EXPECT_EQ("", Log());
}

TEST_F(StoreLibrary, AFailedProductsRequestIsAnError) {
    WriteText(fRoot.Path() + "/store-catalogue.json", R"({"productsRequestFails": "offline", "products": []})");
    Restart();
    Do("store.init(record) store.loadProducts({'a'}, products)");
    Tick();
    // Both identifier lists are empty, which leaves three colons in a row before the error flag.
    EXPECT_EQ("list:::true", Log());
}

TEST_F(StoreLibrary, InitKeepsOneStoreAndOneObserver) {
    // The store name is optional. The second call must not add a second observer, or each
    // transaction would be reported twice.
    Do("store.init(record) store.init('apple', record)");
    EXPECT_EQ(1u, fPlatform->Queue().GetObserverCount());
    // The empty handle is harmless here, since store.init has already had the provider built.
    Vun::PlatformStore* store = fPlatform->GetStoreProvider({})->GetActiveStore();
    // A nil listener detaches the observer and the notifier's listener, but the store itself stays
    // active.
    Do("store.init(nil)");
    EXPECT_EQ(0u, fPlatform->Queue().GetObserverCount());
    EXPECT_FALSE(store->GetTransactionNotifier().HasListener());
    EXPECT_EQ("true", Value("store.isActive"));
    // An unknown store name still leads to the same store object, and store.target stays "apple".
    Do("store.init('other', record)");
    EXPECT_EQ(store, fPlatform->GetStoreProvider({})->GetActiveStore());
    EXPECT_EQ(1u, fPlatform->Queue().GetObserverCount());
    EXPECT_EQ("apple", Value("store.target"));
    EXPECT_EQ("true", Value("store.availableStores.apple"));
    EXPECT_EQ("true", Value("store.canLoadProducts"));
    EXPECT_EQ("nil", Value("store.somethingElse"));
}

TEST_F(StoreLibrary, ArgumentsAreCheckedWithTheirMessages) {
    Do("store.init(record) store.loadProducts('a')");
    EXPECT_TRUE(fLog.Contains("store.loadProducts() requires a product identifiers table"));
    // purchase takes a string or a table, so a number is needed to provoke the message. It is
    // logged and not raised; a raised error would fail Do.
    Do("store.purchase(5)");
    EXPECT_TRUE(fLog.Contains("store.purchase() expected a table as first argument (got number)"));
    // finishTransaction does raise on a wrong argument, hence pcall. Its results go into globals
    // for Value to read.
    Do("ok, message = pcall(store.finishTransaction, {})");
    EXPECT_EQ("false", Value("ok"));
    EXPECT_NE(std::string::npos, Value("message").find("store.transaction"));
}

TEST_F(StoreLibrary, CancelledFailedAndRestoreFailedTransactions) {
    WriteText(fRoot.Path() + "/store-catalogue.json",
              R"({"products": [{"productIdentifier": "x", "purchase": "cancelled"},
                  {"productIdentifier": "y", "purchase": "failed", "errorCode": 3, "errorString": "bad"},
                  {"productIdentifier": "z", "purchase": "deferred"}],
                  "restoreFails": "No connection"})");
    Restart();
    Do("store.init(record) store.loadProducts({'x', 'y', 'z'}, products)");
    Tick();
    Log();
    Do("store.purchase({'x', 'y', 'z'})");
    Tick();
    // The deferred product z reports nothing, so only two entries appear and last is y's
    // transaction.
    EXPECT_EQ("storeTransaction:cancelled:cancelled:x storeTransaction:failed:invalidPayment:y", Log());
    EXPECT_EQ("bad", Value("last.errorString"));
    Do("store.restore()");
    Tick();
    // A failed restore arrives as a transaction without a product, so record logs nil in that
    // place.
    EXPECT_EQ("storeTransaction:failed:restoreFailed:nil", Log());
    EXPECT_EQ("No connection", Value("last.errorString"));
    EXPECT_EQ("nil", Value("last.receipt"));
    // Finishing a transaction that has no payment behind it must pass without a Lua error.
    Do("store.finishTransaction(last)");
}

// --- Without a store ---

TEST(StoreLibraryWithoutProvider, AnswersAsAPlatformWithoutStores) {
    TempRoot root;
    ServiceLogCapture log;
    ServiceTestPlatform platform(root.Path());
    Vun::Runtime runtime(platform);
    lua_State* L = runtime.VMState();
    Vun::LuaContext::InitializeLibraries(L);
    // next stands in the middle of the list and is cut to one value, so exactly three results are
    // on the stack: target at -3, the first store key at -2 and isActive at -1.
    ASSERT_EQ(0, luaL_dostring(L, "store = require('store') store.init(function() end) "
                                  "return store.target, next(store.availableStores), store.isActive"));
    EXPECT_STREQ("none", lua_tostring(L, -3));
    EXPECT_TRUE(lua_isnil(L, -2));
    EXPECT_FALSE(lua_toboolean(L, -1));
    EXPECT_TRUE(log.Contains("the store API is not supported on this platform"));
}

// --- Transactions ---

struct StateCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* fName;
    int fState;
    // Separates no error from error code 0: without the flag the type is "none", with it code 0
    // gives "unknown".
    bool fHasError;
    int fErrorCode;
    const char* fStateName;
    const char* fErrorTypeName;
};

class TransactionTable : public ::testing::TestWithParam<StateCase> {};

// Fills a payment by hand, so the mapping is tested without a queue or a Lua state.
TEST_P(TransactionTable, MapsStatesAndErrors) {
    const StateCase& c = GetParam();
    auto payment = std::make_shared<Vun::PaymentTransaction>();
    payment->fState = c.fState;
    payment->fHasError = c.fHasError;
    payment->fErrorCode = c.fErrorCode;
    Vun::AppleStoreTransactionImpl transaction(payment);
    EXPECT_STREQ(c.fStateName, Vun::PlatformStoreTransaction::StringForState(transaction.GetState()));
    EXPECT_STREQ(c.fErrorTypeName, Vun::PlatformStoreTransaction::StringForErrorType(transaction.GetErrorType()));
}

// State 2 splits by its error code: code 2 turns it into "cancelled", the other codes leave it
// "failed". A code outside the table, such as 42, falls back to "unknown", and state 4 has no name
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, TransactionTable,
    ::testing::Values(StateCase{"Purchasing", 0, false, 0, "purchasing", "none"},
                      StateCase{"Purchased", 1, false, 0, "purchased", "none"},
                      StateCase{"FailedUnknown", 2, true, 0, "failed", "unknown"},
                      StateCase{"FailedClient", 2, true, 1, "failed", "invalidClient"},
                      StateCase{"Cancelled", 2, true, 2, "cancelled", "cancelled"},
                      StateCase{"FailedPayment", 2, true, 3, "failed", "invalidPayment"},
                      StateCase{"NotAllowed", 2, true, 4, "failed", "paymentNotAllowed"},
                      StateCase{"OtherCode", 2, true, 42, "failed", "unknown"},
                      StateCase{"Restored", 3, false, 0, "restored", "none"},
                      StateCase{"Deferred", 4, false, 0, "undefined", "none"}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.fName); });

TEST(TransactionNames, OutOfRangeNumbers) {
    // 6 is the last state with a name, so 7 checks the upper bound; -1 below checks the lower
    // bound for error types.
    EXPECT_STREQ("refunded", Vun::PlatformStoreTransaction::StringForState(6));
    EXPECT_STREQ("undefined", Vun::PlatformStoreTransaction::StringForState(7));
    EXPECT_STREQ("restoreFailed", Vun::PlatformStoreTransaction::StringForErrorType(6));
    EXPECT_STREQ("unknown", Vun::PlatformStoreTransaction::StringForErrorType(-1));
    Vun::AppleRestoreFailedTransaction failed("why");
    EXPECT_EQ(nullptr, failed.GetNativeTransaction());
    EXPECT_EQ(nullptr, failed.GetIdentifier());
}

// --- Receipts ---

TEST(PaymentQueueReceipts, AnEditedReceiptDoesNotVerify) {
    TempRoot root;
    ServiceLogCapture log;
    Vun::HostRunLoop runLoop;
    WriteText(root.Path() + "/catalogue.json", kCatalogue);
    Vun::LinuxPaymentQueue queue(runLoop, root.Path() + "/catalogue.json", root.Path() + "/store", "com.example");
    // The queue is driven directly and no product list was loaded, so the rule that products must
    // be loaded first is not the queue's own.
    queue.AddPayment("a", 1);
    runLoop.DrainMainQueue();
    // One payment leaves one receipt, so the first directory entry is the one wanted. The drain
    // above has to come first, as the purchase is carried out on the run loop.
    const auto receipts = std::filesystem::directory_iterator(root.Path() + "/store/receipts");
    const std::string path = receipts->path().string();
    const std::string receipt = ReadText(path);
    EXPECT_TRUE(queue.VerifyReceipt(receipt));
    std::string edited = receipt;
    // Swaps the quoted identifier for one of equal length, so the receipt keeps its form and only
    // the product changes.
    edited.replace(edited.find("\"a\""), 3, "\"b\"");
    EXPECT_FALSE(queue.VerifyReceipt(edited));
    EXPECT_FALSE(queue.VerifyReceipt("{}"));
    // Another game's queue on the same data does not take it.
    Vun::LinuxPaymentQueue other(runLoop, "", root.Path() + "/store", "com.example.other");
    EXPECT_FALSE(other.VerifyReceipt(receipt));
    // The key is never written to the log.
    EXPECT_FALSE(log.Contains(ReadText(root.Path() + "/store/receipt-key")));
}

// --- Prices ---

struct PriceCase {
    const char* fName;
    double fPrice;
    const char* fLocale;
    const char* fCurrency;
    const char* fText;
};

class LocalizedPrice : public ::testing::TestWithParam<PriceCase> {};

TEST_P(LocalizedPrice, FollowsTheLocale) {
    const PriceCase& c = GetParam();
    // fText is a C string and FormatPrice's result is compared with it by content, byte for byte
    // in UTF-8.
    EXPECT_EQ(c.fText, Vun::AppleStoreProductList::FormatPrice(c.fPrice, c.fLocale, c.fCurrency));
}

// The locale sets the separators and the symbol's place, the currency sets the symbol: 0.99 in
// de_DE is "0,99", a no-break space and the euro sign, while en_US puts the euro sign first. The
// pound literal is split because a hex escape takes every hex digit that follows, and the "1"
// would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalizedPrice,
    ::testing::Values(PriceCase{"UnitedStates", 1.99, "en_US", "USD", "$1.99"},
                      PriceCase{"Britain", 1234.5, "en_GB", "GBP", "\xc2\xa3" "1,234.50"},
                      PriceCase{"Germany", 0.99, "de_DE", "EUR", "0,99\xc2\xa0\xe2\x82\xac"},
                      PriceCase{"EuroInAmerica", 5, "en_US", "EUR", "\xe2\x82\xac" "5.00"}),
    [](const ::testing::TestParamInfo<PriceCase>& info) { return std::string(info.param.fName); });

} // namespace
