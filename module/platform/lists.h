// Doubly linked lists: a head and its nodes are a forward link then a
// backward link; an empty list's head links to itself.
#ifndef FIRSTLIGHT_LISTS_H
#define FIRSTLIGHT_LISTS_H

#include "../include/list.h"

void InitializeListHead(ListEntry* head);
void InsertTailList(ListEntry* head, ListEntry* node);
// Unlinks a node from its list; the node's own links are left as they were.
void RemoveEntryList(ListEntry* node);
bool IsListEmpty(const ListEntry* head);
bool IsLastNode(const ListEntry* head, const ListEntry* node);
ListEntry* GetFirstNode(const ListEntry* head);
ListEntry* GetNextNode(const ListEntry* head, const ListEntry* node);

// The record that holds a list link, from the link's address.
#define RECORD_FROM_LINK(link, Type, Member) \
  ((Type*)((UINT8*)(link) - offsetof(Type, Member)))

#endif
