/* Pending output text of one example plugin instance, handed out by readText. */
#ifndef SELVANE_TEST_PLUGIN_TEXT_QUEUE_H
#define SELVANE_TEST_PLUGIN_TEXT_QUEUE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

typedef struct TextQueue {
  char bytes[4096];
  size_t length;
} TextQueue;

/* Appends one formatted line (a newline is added); a line that does not fit is dropped whole. */
static inline void textQueuePrint(TextQueue* queue, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (n < 0) return;
  size_t len = (size_t)n < sizeof line - 2 ? (size_t)n : sizeof line - 2;
  line[len++] = '\n';
  if (queue->length + len > sizeof queue->bytes) return;
  memcpy(queue->bytes + queue->length, line, len);
  queue->length += len;
}

static inline int textQueueRead(TextQueue* queue, char* buffer, size_t capacity) {
  size_t n = queue->length < capacity ? queue->length : capacity;
  if (n == 0) return 0;
  memcpy(buffer, queue->bytes, n);
  memmove(queue->bytes, queue->bytes + n, queue->length - n);
  queue->length -= n;
  return (int)n;
}

#endif
