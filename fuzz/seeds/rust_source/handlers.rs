// Two findings on purpose: the Apps layer reaches into Adapters, which no rule
// allows, and handlers and routes use each other (a circular dependency).
use crate::routes::ROUTES;
use domain::order::Order;
use storage::repo::BookRepo;

pub fn count_books() -> usize {
    let repo = BookRepo::default();
    let order = Order { books: Vec::new() };
    repo.count() + order.total_cents() as usize + ROUTES.len() * 0
}
