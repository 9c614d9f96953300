pub struct Book {
    pub title: String,
    pub price_cents: u64,
}
