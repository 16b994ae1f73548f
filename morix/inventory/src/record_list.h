// The inventory's lists share one shape: a head of Count, Head and Tail over
// C records linked both ways by Next and Prev. These keep every link whole.
#pragma once

namespace morix::inventory {

template <class List>
void empty(List& list) {
    list.Count = 0;
    list.Head = nullptr;
    list.Tail = nullptr;
}

// Links a record after the tail; its own Next stays as it is.
template <class List, class Record>
void append(List& list, Record* record) {
    if (list.Tail != nullptr) {
        list.Tail->Next = record;
        record->Prev = list.Tail;
    } else {
        list.Head = record;
    }
    list.Tail = record;
    ++list.Count;
}

// Links a record before a listed one.
template <class List, class Record>
void insert_before(List& list, Record* record, Record* listed) {
    record->Next = listed;
    record->Prev = listed->Prev;
    if (listed->Prev != nullptr)
        listed->Prev->Next = record;
    else
        list.Head = record;
    listed->Prev = record;
    ++list.Count;
}

// Takes a listed record out; its links are cleared.
template <class List, class Record>
void unlink(List& list, Record* record) {
    if (record->Prev != nullptr)
        record->Prev->Next = record->Next;
    else
        list.Head = record->Next;
    if (record->Next != nullptr)
        record->Next->Prev = record->Prev;
    else
        list.Tail = record->Prev;
    record->Next = nullptr;
    record->Prev = nullptr;
    --list.Count;
}

// Deletes every record from the head on, the head following the walk, then
// empties the list.
template <class List, class Delete>
void delete_all(List& list, Delete delete_record) {
    while (list.Head != nullptr) {
        auto* next = list.Head->Next;
        delete_record(list.Head);
        list.Head = next;
    }
    empty(list);
}

template <class List, class Matches>
auto first_match(const List& list, Matches matches) -> decltype(list.Head) {
    for (auto* record = list.Head; record != nullptr; record = record->Next)
        if (matches(*record)) return record;
    return nullptr;
}

}  // namespace morix::inventory
