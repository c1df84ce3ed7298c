/* The platform layer: a flat set of functions over the operating system, grouped by prefix. */
#ifndef BASE_SYSTEM_H
#define BASE_SYSTEM_H

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define GNUC_ATTRIBUTE(x) __attribute__(x)
#else
#define GNUC_ATTRIBUTE(x)
#endif

/* Logging and assertions */
void dbg_assert_imp(const char *pFilename, int Line, int Test, const char *pMsg);
// The check stays at the call site; only a failed one calls out.
#define dbg_assert(test, msg) ((test) ? (void)0 : dbg_assert_imp(__FILE__, __LINE__, 0, msg))
[[noreturn]] void dbg_break();
void dbg_msg(const char *pSys, const char *pFmt, ...) GNUC_ATTRIBUTE((format(printf, 2, 3)));

typedef void (*DBG_LOGGER)(const char *pLine);
enum
{
	DBG_MAX_LOGGERS = 16,
	DBG_LINE_SIZE = 4096,
};
void dbg_logger(DBG_LOGGER Logger);
void dbg_logger_stdout();
void dbg_logger_debugger();
void dbg_logger_file(const char *pFilename);
// One filter that every line passes before the sinks: it returns false to hold the line back
// (the server limits what a client's messages may write). It runs on the thread that logs; a
// line it writes itself passes it too. Null removes it.
typedef bool (*DBG_LOG_FILTER)(const char *pSys);
void dbg_log_filter(DBG_LOG_FILTER pfnFilter);

/* Memory */
struct IOINTERNAL;
typedef IOINTERNAL *IOHANDLE;

enum
{
	MEM_GUARD_VALUE = (int)0xBAADC0DE,
};

void *mem_alloc_debug(const char *pFilename, int Line, unsigned Size, unsigned Alignment);
#define mem_alloc(s, a) mem_alloc_debug(__FILE__, __LINE__, (s), (a))
void mem_free(void *pBlock);
// Inline, since the snapshot, packet and game code calls them for a few bytes at a time.
inline void mem_copy(void *pDest, const void *pSource, unsigned Size)
{
	if(Size)
		__builtin_memcpy(pDest, pSource, Size);
}
inline void mem_move(void *pDest, const void *pSource, unsigned Size)
{
	if(Size)
		__builtin_memmove(pDest, pSource, Size);
}
inline void mem_zero(void *pBlock, unsigned Size)
{
	if(Size)
		__builtin_memset(pBlock, 0, Size);
}
// -1, 0 or 1 as the first differing byte (unsigned) is smaller or larger; 0 for Size <= 0.
inline int mem_comp(const void *pA, const void *pB, int Size)
{
	if(Size <= 0)
		return 0;
	const int Result = __builtin_memcmp(pA, pB, (size_t)Size);
	return Result < 0 ? -1 : (Result > 0 ? 1 : 0);
}
int mem_check_imp();
#define mem_check() dbg_assert_imp(__FILE__, __LINE__, mem_check_imp(), "Memory check failed")
void mem_debug_dump(IOHANDLE File);

struct MEMSTATS
{
	int allocated;
	int active_allocations;
	int total_allocations;
};
typedef MEMSTATS memory_stats;
const MEMSTATS *mem_stats();

/* Files */
enum
{
	IOFLAG_READ = 1,
	IOFLAG_WRITE = 2,
	IOFLAG_RANDOM = 4,

	IOSEEK_START = 0,
	IOSEEK_CUR = 1,
	IOSEEK_END = 2,
};

IOHANDLE io_open(const char *pFilename, int Flags);
unsigned io_read(IOHANDLE Io, void *pBuffer, unsigned Size);
unsigned io_skip(IOHANDLE Io, int Size);
// Fewer bytes than Size when writing failed (a full disk shows here or, buffered, at flush or close).
unsigned io_write(IOHANDLE Io, const void *pBuffer, unsigned Size);
int io_seek(IOHANDLE Io, int Offset, int Origin);
long int io_tell(IOHANDLE Io);
long int io_length(IOHANDLE Io);
// 0, or -1 when the buffered data could not be written out.
int io_flush(IOHANDLE Io);
// 1, or 0 when the file was closed but what was still buffered could not be written.
int io_close(IOHANDLE Io);
// Cuts a file open for writing back to Size bytes and moves the position there; what is still
// buffered is dropped first (after a failed write it would land behind the cut). 0, or -1.
int io_truncate(IOHANDLE Io, long int Size);
IOHANDLE io_stdin();
IOHANDLE io_stdout();
IOHANDLE io_stderr();

/* Threads and locks */
void *thread_create(void (*pfnThreadFunc)(void *), void *pUser);
void thread_wait(void *pThread);
void thread_destroy(void *pThread);
void thread_sleep(int Milliseconds);
// To the nanosecond; a signal ends it early (the caller looks at what the signal asked for).
void thread_sleep_ns(int64_t Nanoseconds);
void thread_yield();

typedef void *LOCK;
LOCK lock_create();
void lock_destroy(LOCK Lock);
int lock_try(LOCK Lock);
void lock_wait(LOCK Lock);
void lock_release(LOCK Lock);

// A counting semaphore: signal adds one, wait sleeps until there is one and takes it. For a
// thread that should sleep until it has work instead of looking for it now and then.
typedef void *SEMAPHORE;
SEMAPHORE semaphore_create();
void semaphore_destroy(SEMAPHORE Sem);
void semaphore_wait(SEMAPHORE Sem);
void semaphore_signal(SEMAPHORE Sem);

/* Time. time_get/time_freq run on a monotonic clock so a stepped system clock cannot stall the
   tick loop; time_timestamp is wall-clock seconds for ban expiry and log stamps. */
int64_t time_get();
int64_t time_freq();
int time_timestamp();

/* Network */
enum
{
	NETADDR_MAXSTRSIZE = 1 + (8 * 4 + 7) + 1 + 1 + 5 + 1, // [XXXX:XXXX:XXXX:XXXX:XXXX:XXXX:XXXX:XXXX]:XXXXX
	NETADDR_MAX_PORT = 65535, // ports are 16 bits

	NETTYPE_INVALID = 0,
	NETTYPE_IPV4 = 1,
	NETTYPE_IPV6 = 2,
	NETTYPE_LINK_BROADCAST = 4,
	NETTYPE_ALL = NETTYPE_IPV4 | NETTYPE_IPV6,
};

struct NETADDR
{
	unsigned int type;
	unsigned char ip[16];
	unsigned short port;
};

struct NETSOCKET
{
	int type;
	int ipv4sock;
	int ipv6sock;
};

struct NETSTATS
{
	int sent_packets;
	int sent_bytes;
	int recv_packets;
	int recv_bytes;
};
typedef NETSTATS network_stats;

extern const NETSOCKET invalid_socket;

int net_init();
int net_host_lookup(const char *pHostname, NETADDR *pAddr, int Types);
int net_addr_comp(const NETADDR *pA, const NETADDR *pB);
void net_addr_str(const NETADDR *pAddr, char *pString, int MaxLength);
int net_addr_from_str(NETADDR *pAddr, const char *pString);

NETSOCKET net_udp_create(NETADDR BindAddr);
int net_udp_send(NETSOCKET Sock, const NETADDR *pAddr, const void *pData, int Size);
// One datagram: its size (0 for an empty one, cut to MaxSize), or -1 when none was waiting.
int net_udp_recv(NETSOCKET Sock, NETADDR *pAddr, void *pData, int MaxSize);
int net_udp_close(NETSOCKET Sock);
int net_socket_read_wait(NETSOCKET Sock, int Time);
// The same wait to the nanosecond (poll's milliseconds would end a wait for a due tick up to a
// millisecond late): 1 when a datagram is waiting, 0 when the time passed or a signal came.
int net_socket_read_wait_ns(NETSOCKET Sock, int64_t Nanoseconds);

// Datagrams by the batch: one system call for many where the system has sendmmsg and recvmmsg
// (checked when building, and a kernel that answers ENOSYS gets one call per datagram from then
// on). The contents, the order and what happens to a datagram the system refuses are those of
// net_udp_send and net_udp_recv called once per datagram.
struct NETDATAGRAM
{
	NETADDR addr; // where it goes, or where it came from
	void *data;
	int size;
};
enum
{
	NET_BATCH_MAX = 64, // datagrams per system call
};
// Sends every datagram, in order; one the system refuses is lost and the rest still go. Returns
// how many the system took.
int net_udp_send_batch(NETSOCKET Sock, const NETDATAGRAM *pDatagrams, int Num);
// Takes up to Num waiting datagrams, those of IPv4 first, each into its data (room for MaxSize
// bytes; a longer datagram is cut) with its sender and size (0 for an empty datagram). Returns
// how many it took, 0 when none was waiting.
int net_udp_recv_batch(NETSOCKET Sock, NETDATAGRAM *pDatagrams, int Num, int MaxSize);
// 1 while the batch calls use sendmmsg and recvmmsg, 0 when they fall back to one call each.
int net_udp_batching();
// For tests: 1 makes the system calls for batches answer ENOSYS, as a kernel without them does
// (the fallback takes over at the next batch); 0 gives them back.
void net_udp_fake_missing_batch_calls(int Missing);

NETSOCKET net_tcp_create(NETADDR BindAddr);
int net_tcp_listen(NETSOCKET Sock, int Backlog);
int net_tcp_accept(NETSOCKET Sock, NETSOCKET *pNewSock, NETADDR *pAddr);
int net_tcp_connect(NETSOCKET Sock, const NETADDR *pAddr);
int net_tcp_connect_non_blocking(NETSOCKET Sock, const NETADDR *pAddr);
int net_tcp_send(NETSOCKET Sock, const void *pData, int Size);
int net_tcp_recv(NETSOCKET Sock, void *pData, int MaxSize);
int net_tcp_set_blocking(NETSOCKET Sock);
int net_tcp_set_non_blocking(NETSOCKET Sock);
int net_tcp_close(NETSOCKET Sock);

int net_errno();
int net_would_block();
void net_stats(NETSTATS *pStats);

/* Directories */
typedef int (*FS_LISTDIR_CALLBACK)(const char *pName, int IsDir, int DirType, void *pUser);
int fs_listdir(const char *pDir, FS_LISTDIR_CALLBACK pfnCallback, int Type, void *pUser);
int fs_makedir(const char *pPath);
int fs_storage_path(const char *pAppname, char *pPath, int Max);
int fs_is_dir(const char *pPath);
int fs_chdir(const char *pPath);
char *fs_getcwd(char *pBuffer, int BufferSize);
int fs_parent_dir(char *pPath);
int fs_remove(const char *pFilename);
int fs_rename(const char *pOldname, const char *pNewname);

/* Strings */
void str_append(char *pDst, const char *pSrc, int DstSize);
void str_copy(char *pDst, const char *pSrc, int DstSize);
int str_length(const char *pStr);
int str_format(char *pBuffer, int BufferSize, const char *pFormat, ...) GNUC_ATTRIBUTE((format(printf, 3, 4)));
// Whether a guess equals a secret (a password), in a time that tells nothing about the secret.
bool str_secret_equal(const char *pSecret, const char *pGuess);
void str_sanitize_strong(char *pStr);
void str_sanitize_cc(char *pStr);
void str_sanitize(char *pStr);
char *str_skip_to_whitespace(char *pStr);
char *str_skip_whitespaces(char *pStr);
int str_comp_nocase(const char *pA, const char *pB);
int str_comp(const char *pA, const char *pB);
int str_comp_num(const char *pA, const char *pB, int Num);
int str_comp_filenames(const char *pA, const char *pB);
const char *str_find_nocase(const char *pHaystack, const char *pNeedle);
const char *str_find(const char *pHaystack, const char *pNeedle);
void str_hex(char *pDst, int DstSize, const void *pData, int DataSize);
void str_timestamp(char *pBuffer, int BufferSize);
int str_isspace(char c);
char str_uppercase(char c);
unsigned str_quickhash(const char *pStr);
int str_toint(const char *pStr);
float str_tofloat(const char *pStr);

int str_utf8_check(const char *pStr);
int str_utf8_encode(char *pPtr, int Chr);
int str_utf8_decode(const char **ppStr);
int str_utf8_forward(const char *pStr, int Cursor);
int str_utf8_rewind(const char *pStr, int Cursor);
// str_copy that never cuts a character in two: a source longer than the buffer ends at the last
// whole character that fits (a cut sequence would show as a replacement mark or break a database).
void str_utf8_copy(char *pDst, const char *pSrc, int DstSize);
// A copy of a text that others are shown as a name: ill-formed UTF-8 (also over-long forms,
// surrogates and code points above U+10FFFF) becomes U+FFFD, one for each broken part; control
// characters (DEL and C1 too), the line and paragraph separators and the format characters
// (bidirectional overrides, zero-width characters, the byte-order mark, tags ...) become blanks.
// Cut as str_utf8_copy cuts, at the last whole character that fits.
void str_utf8_clean(char *pDst, const char *pSrc, int DstSize);

/* Other */
void swap_endian(void *pData, unsigned ElemSize, unsigned NumElements);
void gui_messagebox(const char *pTitle, const char *pMessage);

#endif
