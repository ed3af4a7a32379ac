/*
 * Links each list into a ring through its head, so inserting and removing need no case for an
 * empty list or for either end.
 */
#include "lists.h"

void InitializeListHead(ListEntry* head) {
  head->Forward = head;
  head->Back = head;
}

void InsertTailList(ListEntry* head, ListEntry* node) {
  node->Forward = head;
  node->Back = head->Back;
  // Runs before head->Back changes, because the old tail is reached through it.
  head->Back->Forward = node;
  head->Back = node;
}

void RemoveEntryList(ListEntry* node) {
  node->Back->Forward = node->Forward;
  node->Forward->Back = node->Back;
}

bool IsListEmpty(const ListEntry* head) { return head->Forward == head; }

bool IsLastNode(const ListEntry* head, const ListEntry* node) {
  return node != head && head->Back == node;
}

ListEntry* GetFirstNode(const ListEntry* head) { return head->Forward; }

ListEntry* GetNextNode(const ListEntry* /*head*/, const ListEntry* node) {
  return node->Forward;
}
