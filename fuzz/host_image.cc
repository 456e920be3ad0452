/*
 * Decodes arbitrary bytes into a HostImage in one forward pass. decode_host_image owns a single
 * ByteReader and passes it by reference to one function per record, so all of them advance the
 * same position. The sequence of reads is therefore the format itself: adding, dropping or moving
 * one shifts the meaning of the bytes after it. Rows come last because they use up the remaining
 * input and may borrow their origin from the CMP record decoded before them.
 */
#include "fuzz/host_image.h"

#include <cstring>

#include "calc/field_text.h"

namespace trelm::fuzz {
namespace {

// Reads the input front to back; past its end every byte is 0.
class ByteReader {
  public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool at_end() const { return pos_ >= size_; }

    // pos_ stops at size_, so reading past the end can be repeated without limit and at_end()
    // stays true.
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    void bytes(void* out, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < n; ++i) p[i] = byte();
    }

    // Raw little-endian bytes of a REAL, LONG or DATE (the host's byte order is the machine's).
    template <class T> T raw() {
        T value{};
        std::uint8_t buffer[sizeof(T)];
        bytes(buffer, sizeof buffer);
        std::memcpy(&value, buffer, sizeof value);
        return value;
    }

    // A field text into a field of `capacity` bytes (see the header).
    void field(char* out, std::size_t capacity) {
        // With a capacity of 4, a length byte of 9 gives 9 % 5 = 4, a full field with no
        // terminator, and 5 gives 0, an empty one. Only n bytes are consumed, not the whole
        // capacity.
        const std::size_t n = byte() % (capacity + 1);
        std::memset(out, 0, capacity);
        bytes(out, n);
    }
    template <std::size_t N> void field(char (&out)[N]) { field(out, N); }

    std::string text(std::size_t length) {
        std::string s(length, '\0');
        bytes(s.data(), length);
        return s;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Fills a whole record with one byte; the fields the module uses are read over it.
template <class Record> void fill(Record& record, std::uint8_t value) { std::memset(&record, value, sizeof record); }


void read_entry_buffer(ByteReader& in, TAB_N_Entry& e) {
    // The fill has to come first, since it overwrites the entire record; the other record readers
    // follow the same order.
    fill(e, in.byte());
    in.field(e.Concepto);
    e.Valor = in.raw<REAL>();
    in.field(e.Origen);
    e.Factor = in.raw<REAL>();
}

void read_msp(ByteReader& in, MSP_Record& m) {
    fill(m, in.byte());
    in.field(m.EMPLEADO);
    in.field(m.N_PRESTAMO);
    m.MONTO_T = in.raw<REAL>();
    m.CANT_1 = in.raw<LONG>();
    m.DIVISOR = in.raw<LONG>();
    m.CANT_2 = in.raw<LONG>();
    m.FECHA_K = in.raw<DATE>();
    m.FECHA_I = in.raw<DATE>();
    m.VLR_K = in.raw<REAL>();
    in.field(m.AJUSTE);
}

void read_cmp(ByteReader& in, CMP_Record& c) {
    fill(c, in.byte());
    in.field(c.Cpto_k);
    in.field(c.Cpto_i);
    c.Tasa_i = in.raw<REAL>();
    in.field(c.Cpto_S);
    c.Tasa_S = in.raw<REAL>();
    in.field(c.TpTasa);
    in.field(c.SumaPtos_i);
    c.Ptos_i = in.raw<REAL>();
    in.field(c.Cpto_iM);
    in.field(c.SumaPtos_iM);
    c.Ptos_iM = in.raw<REAL>();
    c.Tasa_iM = in.raw<REAL>();
    in.field(c.Origen_i);
    in.field(c.Origen_iM);
}

ImageRow read_row(ByteReader& in, const CMP_Record& cmp) {
    const std::uint8_t kind = in.byte();
    ImageRow row;
    // The row's own text is read even when the origin comes from CMP, so changing the kind bits
    // does not move the bytes that follow.
    std::string own = in.text(in.byte() % 8);
    // Borrowing from CMP lets a row match an origin in that record without the input having to
    // spell the text twice. A kind of 0x0D has low bits 1, so it takes Origen_i, and next bits 3,
    // so its form is text_value.
    switch (kind & 3) {
    case 1:
        row.origin = calc::field_text(cmp.Origen_i);
        break;
    case 2:
        row.origin = calc::field_text(cmp.Origen_iM);
        break;
    default:
        row.origin = own;
        break;
    }
    row.fecha = in.raw<DATE>();
    row.valor_1 = in.raw<REAL>();
    row.valor_2 = in.raw<REAL>();
    static constexpr RowForm kForms[] = {RowForm::well_formed, RowForm::null_date, RowForm::text_date,
                                         RowForm::text_value};
    // The mask keeps the index within the four forms, whose order in the array is the encoding of
    // bits 2-3. The upper four bits are ignored.
    row.form = kForms[(kind >> 2) & 3];
    return row;
}

} // namespace

HostImage decode_host_image(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    HostImage h;
    const std::uint8_t switches = in.byte();
    h.fail_set_sql = (switches & 0x01) != 0;
    h.fail_rewrite = (switches & 0x02) != 0;
    h.fail_trace_append = (switches & 0x04) != 0;
    h.fail_queue_append = (switches & 0x08) != 0;
    h.fail_balances = (switches & 0x10) != 0;
    // This bit is inverted, so an input of zeros, or an empty one, has the table.
    h.mndc_table = (switches & 0x20) == 0;
    h.has_trace_setting = (switches & 0x40) != 0;
    h.call_twice = (switches & 0x80) != 0;
    const std::uint8_t read_at = in.byte();
    // 0 is a real index, so an input that ends before this byte makes the first read fail; no
    // failing read takes an explicit 255.
    h.fail_read_at = read_at == 255 ? -1 : read_at;

    in.field(h.ano);
    in.field(h.mes);
    in.field(h.string);
    h.numero = in.raw<LONG>();
    h.valores = in.raw<REAL>();
    h.tasa = in.raw<REAL>();
    read_entry_buffer(in, h.entry_buffer);
    read_msp(in, h.msp);
    read_cmp(in, h.cmp);
    fill(h.pcpr, in.byte());
    h.pcpr.F_INICIAL = in.raw<DATE>();
    h.pcpr.F_FINAL = in.raw<DATE>();
    fill(h.mndc, in.byte());
    // Read whether or not has_trace_setting is set, so flipping that switch leaves the balances
    // and rows where they are.
    h.trace_setting = in.text(in.byte());
    h.outstanding = in.raw<double>();
    h.interest_base = in.raw<double>();
    h.im_base = in.raw<double>();
    // The loop ends because read_row consumes at least the kind byte. A row cut short by the end
    // of the input is completed with zeros and kept; bytes left after kMaxRows rows are ignored.
    while (!in.at_end() && h.rows.size() < kMaxRows) {
        h.rows.push_back(read_row(in, h.cmp));
    }
    return h;
}

} // namespace trelm::fuzz
