// Fuzzes the readers of plugin.iCloud's local files and queries: the byte
// encoding of key-value store values and of record fields (as read back from
// the store's files) and the query predicates of records. Any input either
// decodes or is refused, and a predicate either answers or gives an error.
//
// The input is a predicate, then the bytes of the fields of the record it is
// evaluated on (FuzzedDataProvider); the same bytes are also read as a
// key-value store value.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KestroCloudRecords.h"
#include "KestroCloudStore.h"
#include "KestroNativeValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string predicate = provider.ConsumeRandomLengthString(size);
  const std::string fields = provider.ConsumeRemainingBytesAsString();

  if (KestroValue* value = Kestro::DecodeCloudValue(fields)) {
    KestroValue* again = Kestro::DecodeCloudValue(Kestro::EncodeCloudValue(value));
    if (again == nullptr) {
      abort();
    }
    KestroValueRelease(again);
    KestroValueRelease(value);
  }

  Kestro::CloudRecord record;
  if (Kestro::DecodeCloudFields(fields, record.fields)) {
    std::map<std::string, Kestro::CloudRecordValue> again;
    if (!Kestro::DecodeCloudFields(Kestro::EncodeCloudFields(record.fields), again)) {
      abort();
    }
  }
  std::vector<Kestro::CloudRecordValue> arguments(2);
  arguments[0].text = "text";
  arguments[1].kind = Kestro::CloudRecordValue::kNumber;
  arguments[1].number = 2;
  bool matches = false;
  std::string error;
  if (!Kestro::EvaluateCloudPredicate(predicate, arguments, record, matches, error) && error.empty()) {
    abort();
  }
  return 0;
}
