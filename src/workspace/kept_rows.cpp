/*
 * Claims the folder, opens its store and copies either the ledger or the stored queue for one
 * account into KeptRows, along with the store's fault when reading fails.
 */
#include "workspace/kept_rows.h"

#include "store/store.h"

namespace corvina::workspace {

KeptRows ReadKeptRows(DataFolder& folder, std::string_view account, KeptList list) {
  KeptRows out;
  // Only Elsewhere stops here; a Failed claim still opens the store, whose fault then says why.
  if (folder.TryClaim() == DataFolder::Claim::Elsewhere) {
    out.elsewhere = true;
    return out;
  }
  store::StoreOpening opening = store::Store::Open(folder.StoreFile());
  if (!opening.store) {
    out.fault = std::move(opening.fault);
    return out;
  }
  if (list == KeptList::Ledger) {
    store::LedgerLoad ledger = opening.store->LedgerRows(account);
    out.read = ledger.ok;
    out.fault = std::move(ledger.fault);
    out.rows = std::move(ledger.rows);
  } else {
    store::QueueLoad queue = opening.store->LoadQueue(account);
    out.read = queue.ok;
    out.fault = std::move(queue.fault);
    out.rows = store::CellsOf(std::move(queue.rows));
  }
  return out;
}

}  // namespace corvina::workspace
