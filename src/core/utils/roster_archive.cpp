/*
 * Builds and reads ZIP archives entirely in memory with libzip. build writes one entry into an
 * in-memory buffer source, closes the archive, then reads the finished bytes back out of that same
 * source. read wraps a copy of the given bytes in a buffer source and collects each entry's name,
 * time, Unix mode and content. Any failure yields an empty array or no list rather than an
 * exception.
 */
#include "utils/roster_archive.h"

#include <zip.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
struct ZipSourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

// A source libzip may keep (it frees the copy itself).
zip_source_t* bufferSource(const QByteArray& bytes, zip_error_t* error) {
    void* copy = nullptr;
    if (!bytes.isEmpty()) {
        copy = std::malloc(size_t(bytes.size()));
        if (!copy)
            return nullptr;
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    }
    // With free flag 1, libzip frees the copy along with the source. Empty bytes give a null,
    // zero-length buffer that nothing frees. When creation fails, the copy is still ours to free.
    zip_source_t* source = zip_source_buffer_create(copy, zip_uint64_t(bytes.size()), copy ? 1 : 0, error);
    if (!source)
        std::free(copy);
    return source;
}
} // namespace

QByteArray RosterArchive::build(const QString& entryName, const QByteArray& content, const QDateTime& modified) {
    zip_error_t error;
    zip_error_init(&error);
    // The archive is written into this in-memory source; it is kept
    // (reference taken) so that its bytes can be read once the archive closes.
    SourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!target) {
        zip_error_fini(&error);
        return {};
    }
    // On success the archive takes over the source's reference. On failure the source stays with
    // target and is freed with it.
    zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive)
        return {};
    // This extra reference keeps target alive after zip_close drops the archive's reference.
    zip_source_keep(target.get());

    zip_error_t entryError;
    zip_error_init(&entryError);
    zip_source_t* data = bufferSource(content, &entryError);
    zip_error_fini(&entryError);
    const QByteArray name = entryName.toUtf8();
    zip_int64_t index = -1;
    if (data) {
        // On success the archive owns data; only a failed add leaves it for us to free.
        index = zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0)
            zip_source_free(data);
    }
    bool ok = index >= 0;
    if (ok) {
        // The high 16 bits of the external attributes hold the Unix mode, here a regular file with
        // 0644.
        ok = zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                              zip_uint32_t(S_IFREG | 0644) << 16) == 0 &&
             zip_file_set_mtime(archive, zip_uint64_t(index), time_t(modified.toSecsSinceEpoch()), 0) == 0 &&
             zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) == 0;
    }
    if (!ok) {
        zip_discard(archive);
        return {};
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }

    QByteArray bytes;
    // The closed archive left the written ZIP in target, and its size is found by seeking to the
    // end.
    if (zip_source_open(target.get()) != 0)
        return {};
    zip_source_seek(target.get(), 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target.get());
    zip_source_seek(target.get(), 0, SEEK_SET);
    if (size > 0) {
        bytes.resize(qsizetype(size));
        if (zip_source_read(target.get(), bytes.data(), zip_uint64_t(size)) != size)
            bytes.clear();
    }
    zip_source_close(target.get());
    return bytes;
}

std::optional<QList<RosterArchive::Entry>> RosterArchive::read(const QByteArray& bytes, qint64 maxEntryBytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = bufferSource(bytes, &error);
    if (!source) {
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return std::nullopt;
    }
    QList<Entry> entries;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        // An entry with no known size, or one above maxEntryBytes, ends the whole read with no
        // list. Under the default 64 MiB limit, a 65 MiB entry refuses the archive.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            qint64(stat.size) > maxEntryBytes) {
            ok = false;
            break;
        }
        Entry entry;
        entry.name = QString::fromUtf8(stat.name);
        if (stat.valid & ZIP_STAT_MTIME)
            entry.modified = QDateTime::fromSecsSinceEpoch(qint64(stat.mtime));
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
            opsys == ZIP_OPSYS_UNIX)
            entry.mode = (attributes >> 16) & 07777;
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            ok = false;
            break;
        }
        entry.content.resize(qsizetype(stat.size));
        const zip_int64_t got = stat.size ? zip_fread(file, entry.content.data(), stat.size) : 0;
        zip_fclose(file);
        if (got != zip_int64_t(stat.size)) {
            ok = false;
            break;
        }
        entries.append(std::move(entry));
    }
    // The archive is read-only, so it is discarded rather than closed; this also frees the source
    // it took.
    zip_discard(archive);
    if (!ok)
        return std::nullopt;
    return entries;
}
