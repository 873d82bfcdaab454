// Doubly linked lists and attribute maps.
//
// A List and its positions come from a BulkAllocator and are never freed one
// by one: an unlinked position stays in memory, unchanged, until its
// allocator goes. Every child list, attribute map and the tree builder's
// stack is such a list. An AttributeMap is a List of AttributeItems in the
// order they were added, looked up by attribute code with a walk from the
// head.
//
// An attribute item is made in one block with its position (and a copied
// value), an AttributeRecord, which also keeps the length of a copied value
// for the serializer.
//
// When the allocator cannot supply a block, the functions that need one
// return NULL and leave the list unchanged.
#include "dorrit/internal.h"

using namespace dorrit;

namespace {

// Positions come zeroed from the list's allocator, so previous and next start NULL. On NULL the
// caller links nothing and the list stays as it was.
ListPosition* newPosition(List* list, void* element) {
  ListPosition* position = bulkNew<ListPosition>(list->allocator);
  if (position != nullptr) position->element = element;
  return position;
}

// The first item whose 8-bit code equals the whole code argument, so that a
// code outside 0 to 255 matches nothing.
ListPosition* findItem(AttributeMap* map, int code) {
  for (ListPosition* position = map->head; position != nullptr; position = position->next) {
    if (static_cast<AttributeItem*>(position->element)->code == code) return position;
  }
  return nullptr;
}

}  // namespace

// Overwrites both links of position, so a position taken out with listRemoveAt can be linked
// again. It must not still be in a list when linked here.
void listLinkTail(List* list, ListPosition* position) {
  position->previous = list->tail;
  position->next = nullptr;
  if (list->tail != nullptr) {
    list->tail->next = position;
  } else {
    list->head = position;
  }
  list->tail = position;
}

// Position must be in list. The tail never changes, because inserted always ends up before an
// existing position.
void listLinkBefore(List* list, ListPosition* position, ListPosition* inserted) {
  inserted->previous = position->previous;
  inserted->next = position;
  if (position->previous != nullptr) {
    position->previous->next = inserted;
  } else {
    list->head = inserted;
  }
  position->previous = inserted;
}

AttributeItem* amapPutValue(AttributeMap* map, int code, const void* value, int64_t units, CopyKind copy,
                            const tchar** old) {
  *old = nullptr;
  bool copied = copy != CopyKind::kNoCopy;
  // A negative count is refused before it is multiplied, so bytes cannot wrap. Without a copy,
  // units is never read; amapSetNamedItem passes -1.
  if (copied && units < 0) return nullptr;
  uint64_t bytes = copied ? static_cast<uint64_t>(units) * sizeof(tchar) : 0;
  ListPosition* position = findItem(map, code);
  if (position != nullptr) {
    AttributeItem* item = static_cast<AttributeItem*>(position->element);
    const tchar* stored = static_cast<const tchar*>(value);
    // Replacing a value copies it into a bare block (recordBytes 0) with one zero tchar after it.
    // On failure this returns before the item is touched, so the map keeps its old value.
    if (copied) {
      stored = static_cast<const tchar*>(bulkAllocRecord(map->allocator, 0, value, bytes, sizeof(tchar)));
      if (stored == nullptr) return nullptr;
    }
    *old = item->value;
    item->value = stored;
    AttributeRecord* record = reinterpret_cast<AttributeRecord*>(position);
    // The length is kept only when the item is the record's own. An item the caller linked in has
    // no AttributeRecord around it. With kCopy or kNoCopy, measured is NULL, so storedValueLength
    // answers -1.
    if (position->element == &record->item) {
      record->measured = copy == CopyKind::kCopyWithoutNul ? stored : nullptr;
      record->length = units;
    }
    return item;
  }
  // The block holds the record, then the value's bytes, then a terminator only when copied. This
  // is why a copied value starts at record + 1.
  AttributeRecord* record = static_cast<AttributeRecord*>(
      bulkAllocRecord(map->allocator, sizeof(AttributeRecord), value, bytes, copied ? sizeof(tchar) : 0));
  if (record == nullptr) return nullptr;
  record->item.code = static_cast<uint8_t>(code);
  record->item.value = copied ? reinterpret_cast<const tchar*>(record + 1) : static_cast<const tchar*>(value);
  // For the other kinds, measured and length keep the zeroes of the fresh block. storedValueLength
  // then answers -1.
  if (copy == CopyKind::kCopyWithoutNul) {
    record->measured = record->item.value;
    record->length = units;
  }
  record->position.element = &record->item;
  listLinkTail(map, &record->position);
  return &record->item;
}

extern "C" {

List* listCreate(BulkAllocator* allocator) {
  List* list = bulkNew<List>(allocator);
  if (list != nullptr) list->allocator = allocator;
  return list;
}

// The list owns an allocator of its own, whose chunk size bulkCreate rounds (below 128 it becomes
// 256). If the list record cannot be had, the allocator is destroyed so that nothing is left
// behind.
List* listCreate2(int chunkSize) {
  BulkAllocator* allocator = bulkCreate(static_cast<unsigned>(chunkSize));
  if (allocator == nullptr) return nullptr;
  List* list = listCreate(allocator);
  if (list == nullptr) bulkDestroy(allocator);
  return list;
}

BulkAllocator* listGetAlloc(List* list) { return list->allocator; }

// Destroying the allocator frees the List record, every position and anything else taken from it.
// So this suits only lists made by listCreate2.
void listDestroy2(List* list) {
  if (list != nullptr) bulkDestroy(list->allocator);
}

// Does nothing, because a list's memory goes with its allocator.
void listDestroy(List*) {}

void* listHead(List* list) { return list->head != nullptr ? list->head->element : nullptr; }

void* listTail(List* list) { return list->tail != nullptr ? list->tail->element : nullptr; }

ListPosition* listHeadPosition(List* list) { return list->head; }

ListPosition* listTailPosition(List* list) { return list->tail; }

// *position must not be NULL. It returns that position's element and moves *position on, which
// becomes NULL after the tail.
void* listNext(List*, ListPosition** position) {
  ListPosition* current = *position;
  *position = current->next;
  return current->element;
}

void* listPrevious(List*, ListPosition** position) {
  ListPosition* current = *position;
  *position = current->previous;
  return current->element;
}

ListPosition* listFind(List* list, void* element) {
  for (ListPosition* position = list->head; position != nullptr; position = position->next) {
    if (position->element == element) return position;
  }
  return nullptr;
}

// Index 0 is the head. An index at or past the count gives NULL, found by a walk from the head.
ListPosition* listFindIndex(List* list, int index) {
  if (index < 0) return nullptr;
  ListPosition* position = list->head;
  while (position != nullptr && index > 0) {
    position = position->next;
    --index;
  }
  return position;
}

// Position must be in list. Its own links and its memory are left as they were, so it still points
// at its old neighbours.
void* listRemoveAt(List* list, ListPosition* position) {
  if (position->previous != nullptr) {
    position->previous->next = position->next;
  } else {
    list->head = position->next;
  }
  if (position->next != nullptr) {
    position->next->previous = position->previous;
  } else {
    list->tail = position->previous;
  }
  return position->element;
}

// An empty list gives NULL, the same answer as a tail whose element is NULL.
void* listRemoveTail(List* list) {
  ListPosition* tail = list->tail;
  if (tail == nullptr) return nullptr;
  list->tail = tail->previous;
  if (list->tail != nullptr) {
    list->tail->next = nullptr;
  } else {
    list->head = nullptr;
  }
  return tail->element;
}

void* listElementAt(List*, ListPosition* position) { return position->element; }

// Inserts before an existing, non-NULL position, so it cannot place an element last; listAddTail
// does that.
ListPosition* listInsertAt(List* list, ListPosition* position, void* element) {
  ListPosition* inserted = newPosition(list, element);
  if (inserted != nullptr) listLinkBefore(list, position, inserted);
  return inserted;
}

void* listReplaceAt(List*, ListPosition* position, void* element) {
  void* old = position->element;
  position->element = element;
  return old;
}

ListPosition* listAddHead(List* list, void* element) {
  ListPosition* position = newPosition(list, element);
  if (position == nullptr) return nullptr;
  position->next = list->head;
  if (list->head != nullptr) {
    list->head->previous = position;
  } else {
    list->tail = position;
  }
  list->head = position;
  return position;
}

ListPosition* listAddTail(List* list, void* element) {
  ListPosition* position = newPosition(list, element);
  if (position != nullptr) listLinkTail(list, position);
  return position;
}

// Walks the whole list on each call, so the cost grows with its length.
int listCount(List* list) {
  int count = 0;
  for (ListPosition* position = list->head; position != nullptr; position = position->next) ++count;
  return count;
}

int listEmpty(List* list) { return list->head == nullptr ? 1 : 0; }

AttributeMap* amapCreate(BulkAllocator* allocator) { return listCreate(allocator); }

// Does nothing, for the same reason as listDestroy.
void amapDestroy(AttributeMap*) {}

const tchar* amapGetNamedItem(AttributeMap* map, int code) {
  ListPosition* position = findItem(map, code);
  return position != nullptr ? static_cast<AttributeItem*>(position->element)->value : nullptr;
}

// Stores the caller's pointer, which must stay valid for the tree's life. A failed block leaves
// old NULL, so the answer then matches that of a new item.
const tchar* amapSetNamedItem(AttributeMap* map, int code, const tchar* value) {
  const tchar* old;
  amapPutValue(map, code, value, -1, CopyKind::kNoCopy, &old);
  return old;
}

// Only the first item with the code is unlinked. The value is handed back, not freed, and the
// item's block stays in the allocator.
const tchar* amapRemoveNamedItem(AttributeMap* map, int code) {
  ListPosition* position = findItem(map, code);
  if (position == nullptr) return nullptr;
  return static_cast<AttributeItem*>(listRemoveAt(map, position))->value;
}

AttributeItem* amapItemAt(AttributeMap* map, int index) {
  ListPosition* position = listFindIndex(map, index);
  return position != nullptr ? static_cast<AttributeItem*>(position->element) : nullptr;
}

int amapCount(AttributeMap* map) { return listCount(map); }

List* amapAttributes(AttributeMap* map) { return map; }

int amapEmpty(AttributeMap* map) { return listEmpty(map); }

}  // extern "C"
