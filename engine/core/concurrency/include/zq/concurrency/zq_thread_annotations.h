/*
 * Routes the lock attributes through one switch macro, so a single test decides whether the
 * compiler sees them. They are checked at compile time only and take no lock themselves.
 */
#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards which
// field and which functions take or need it. Empty for other compilers.

#if defined(__clang__)
#define ZQ_THREAD_ANNOTATION(x) __attribute__((x))
#else
// The argument vanishes here, so a misspelt lock name in an annotation can show up only under
// Clang.
#define ZQ_THREAD_ANNOTATION(x)
#endif

#define ZQ_CAPABILITY(name) ZQ_THREAD_ANNOTATION(capability(name))
#define ZQ_SCOPED_CAPABILITY ZQ_THREAD_ANNOTATION(scoped_lockable)
#define ZQ_GUARDED_BY(lock) ZQ_THREAD_ANNOTATION(guarded_by(lock))
// Covers the data pointed to, not the pointer itself.
#define ZQ_PT_GUARDED_BY(lock) ZQ_THREAD_ANNOTATION(pt_guarded_by(lock))
#define ZQ_ACQUIRED_BEFORE(...) ZQ_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ZQ_ACQUIRED_AFTER(...) ZQ_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ZQ_REQUIRES(...) ZQ_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZQ_REQUIRES_SHARED(...) ZQ_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// Without arguments, as on a mutex's own lock(), it means the object itself.
#define ZQ_ACQUIRE(...) ZQ_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZQ_ACQUIRE_SHARED(...) ZQ_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define ZQ_RELEASE(...) ZQ_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZQ_RELEASE_SHARED(...) ZQ_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define ZQ_RELEASE_GENERIC(...) ZQ_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// The first argument is the return value that means success: with true, the lock counts as held
// only where the call returned true.
#define ZQ_TRY_ACQUIRE(...) ZQ_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define ZQ_TRY_ACQUIRE_SHARED(...) ZQ_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))
#define ZQ_EXCLUDES(...) ZQ_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ZQ_RETURN_CAPABILITY(x) ZQ_THREAD_ANNOTATION(lock_returned(x))
#define ZQ_NO_THREAD_SAFETY_ANALYSIS ZQ_THREAD_ANNOTATION(no_thread_safety_analysis)
