use crate::book::Book;

pub struct Order {
    pub books: Vec<Book>,
}

impl Order {
    pub fn total_cents(&self) -> u64 {
        self.books.iter().map(|b| b.price_cents).sum()
    }
}
